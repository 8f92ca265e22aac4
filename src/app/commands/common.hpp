#pragma once

#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"
#include "core/result.hpp"

namespace app::commands {

// A text from the page that becomes a path. A NUL byte would silently cut
// the path short at the system call, so it is refused here.
core::Result<std::filesystem::path> path_from_text(const std::string& text);

// Sends "notes-changed" (payload null) to every window.
void notes_changed(const Call& call);

}  // namespace app::commands
