#pragma once

// Application-wide shared objects, one of each type, reachable from any
// thread through the application. Registered once and kept until the
// process ends; a user must cope with a type that was never registered.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace framework {

class SharedState {
 public:
  // Registers `value` as the one T. False (and `value` dropped) when a T
  // is registered already: the first one stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return items_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace framework
