#pragma once

// Shortcut texts as the configuration stores them ("Ctrl+Alt+N"), and the
// accelerators the global-shortcut facility registers for them.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "framework/global_shortcuts.hpp"

namespace desktop {

struct ShortcutKey {
  enum Kind { Letter, Digit, Function, Punctuation, Named };
  Kind kind = Letter;
  // Letter: 'A'..'Z'; Digit: 0..9; Function: 1..12; Punctuation: the
  // character; Named: unused.
  int value = 0;
  std::string name;  // Named: "Space", "ArrowUp", ...

  bool operator==(const ShortcutKey&) const = default;
};

struct ParsedShortcut {
  ShortcutKey key;
  bool ctrl = false, alt = false, shift = false, meta = false;

  bool operator==(const ParsedShortcut&) const = default;
};

// Pieces split at "+", trimmed, empty ones dropped; modifier words in any
// letter case; at least one of Ctrl, Alt and Meta; the last piece is the key.
std::optional<ParsedShortcut> shortcut_from_config(std::string_view text);

// Absent for punctuation that has no key code of its own ("!", "{", "~").
std::optional<framework::Accelerator> to_accelerator(const ParsedShortcut& shortcut);

// Both steps; "unsupportedShortcut" naming the configuration key otherwise.
core::Result<framework::Accelerator> parse_configured_shortcut(std::string_view key_name, std::string_view text);

}  // namespace desktop
