#pragma once

// The labels of hidden standby notepad windows, built and loaded ahead so
// an empty notepad appears without building a webview at that moment.
// Last in, first out: the window built last has been idle the shortest.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

class NotepadPool {
 public:
  static constexpr std::size_t kCapacity = 2;

  // False when the pool is full; the label is then not kept.
  bool put(std::string label);
  // The label added last, removed from the pool.
  std::optional<std::string> take();
  bool full() const;
  bool empty() const;
  std::vector<std::string> labels() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> standby_labels_;
};

}  // namespace desktop
