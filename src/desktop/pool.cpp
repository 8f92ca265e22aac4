/*
 * Keeps the standby labels as a stack in a vector, with one mutex held through each operation, so
 * two callers cannot take the same entry.
 */
#include "desktop/pool.hpp"

namespace desktop {

bool NotepadPool::put(std::string label) {
  std::lock_guard lock(mu_);
  if (standby_labels_.size() >= kCapacity) return false;
  standby_labels_.push_back(std::move(label));
  return true;
}

std::optional<std::string> NotepadPool::take() {
  std::lock_guard lock(mu_);
  if (standby_labels_.empty()) return std::nullopt;
  std::string label = std::move(standby_labels_.back());
  standby_labels_.pop_back();
  return label;
}

// The answer may be outdated once the lock is released; put checks the capacity again itself.
bool NotepadPool::full() const {
  std::lock_guard lock(mu_);
  return standby_labels_.size() >= kCapacity;
}

bool NotepadPool::empty() const {
  std::lock_guard lock(mu_);
  return standby_labels_.empty();
}

std::vector<std::string> NotepadPool::labels() const {
  std::lock_guard lock(mu_);
  return standby_labels_;
}

}  // namespace desktop
