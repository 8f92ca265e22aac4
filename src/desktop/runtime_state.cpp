/*
 * Tracks which windows were hidden together and which surfaces are closing, each under its own
 * mutex. The hidden labels count only while the flag is set, and a close is known by its ticket.
 */
#include "desktop/runtime_state.hpp"

#include <algorithm>
#include <utility>

namespace desktop {

std::optional<std::vector<std::string>> RuntimeState::take_hidden_window_labels() {
  // The flag goes first, so two takers cannot both receive the labels.
  if (!windows_hidden.exchange(false)) return std::nullopt;
  std::lock_guard lock(hidden_mu_);
  return std::exchange(hidden_window_labels_, {});
}

void RuntimeState::store_hidden_window_labels(std::vector<std::string> labels) {
  std::lock_guard lock(hidden_mu_);
  hidden_window_labels_ = std::move(labels);
  // Set after the labels are in place, so a taker that sees the flag finds them.
  windows_hidden.store(true);
}

bool RuntimeState::hold_hidden_window(const std::string& label) {
  std::lock_guard lock(hidden_mu_);
  // A taker clears the flag before it waits for this lock, so a label added here is still
  // collected.
  if (!windows_hidden.load()) return false;
  if (std::find(hidden_window_labels_.begin(), hidden_window_labels_.end(), label) == hidden_window_labels_.end()) {
    hidden_window_labels_.push_back(label);
  }
  return true;
}

std::optional<std::uint64_t> RuntimeState::begin_surface_close(const std::string& label) {
  std::lock_guard lock(closing_mu_);
  // A label already closing gets no ticket and uses up no number.
  if (!closing_surfaces_.try_emplace(label, last_close_ticket_ + 1).second) return std::nullopt;
  return ++last_close_ticket_;
}

void RuntimeState::end_surface_close(const std::string& label) {
  std::lock_guard lock(closing_mu_);
  closing_surfaces_.erase(label);
}

bool RuntimeState::end_surface_close(const std::string& label, std::uint64_t ticket) {
  std::lock_guard lock(closing_mu_);
  auto it = closing_surfaces_.find(label);
  // A late caller with ticket 5 cannot end a newer close of the same label holding ticket 6.
  if (it == closing_surfaces_.end() || it->second != ticket) return false;
  closing_surfaces_.erase(it);
  return true;
}

}  // namespace desktop
