#pragma once

// A picture on the X clipboard, read over a connection of its own so that a
// slow or stuck owner never holds the main loop, and read only up to a limit:
// GTK's own clipboard reader takes whatever the owner sends.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace framework {

struct ClipboardPicture {
  std::string type;
  // The size in bytes; above the limit it is only a lower bound and `bytes`
  // stays empty.
  std::uint64_t size = 0;
  std::optional<std::string> bytes;
};

// Blocks, for 25 s at most: call it on a thread that may wait so long.
// `types` in order of preference; the first one the owner offers is read.
// Nothing when the clipboard is empty or offers none of them, and with
// `unless_text` also when it offers text. A stop request ends the read
// within a tenth of a second, as a failure.
core::Result<std::optional<ClipboardPicture>> read_x11_clipboard_picture(const std::string& display_name,
                                                                        const std::vector<std::string>& types,
                                                                        std::uint64_t max_bytes, bool unless_text,
                                                                        std::stop_token stop = {});

}  // namespace framework
