#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "app/dispatcher.hpp"
#include "core/result.hpp"

namespace app::commands {

// A text from the page that becomes a path. A NUL byte would silently cut
// the path short at the system call, so it is refused here.
core::Result<std::filesystem::path> path_from_text(const std::string& text);

// Sends "notes-changed" (payload null) to every window.
void notes_changed(const Call& call);

// Held by every command that changes the store, for its whole read, change
// and write of the index. A save runs on a worker, so that writing the index
// of a large store never holds the windows' frames; two changes must still
// never each write an index that lacks the other's.
[[nodiscard]] std::unique_lock<std::mutex> hold_store_changes();

}  // namespace app::commands
