#include "desktop/shortcuts.hpp"

#include <array>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace desktop {

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto plus = text.find('+');
    std::string_view piece = core::trim_unicode(text.substr(0, plus));
    if (!piece.empty()) out.push_back(piece);
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  return out;
}

bool apply_modifier(std::string_view word, ParsedShortcut& s) {
  const std::string w = core::ascii_lower(word);
  if (w == "ctrl" || w == "control" || w == "cmdorctrl" || w == "commandorcontrol") return s.ctrl = true;
  if (w == "alt" || w == "option") return s.alt = true;
  if (w == "shift") return s.shift = true;
  if (w == "meta" || w == "super" || w == "cmd" || w == "command") return s.meta = true;
  return false;
}

constexpr std::array<std::string_view, 14> kNamedKeys = {
    "Space", "Tab",     "Enter",     "Backspace",  "Delete", "Escape", "ArrowUp",
    "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"};

bool is_punctuation(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

std::optional<ShortcutKey> key_from_piece(std::string_view piece) {
  if (piece.size() == 1) {
    const char c = piece[0];
    if (c >= 'a' && c <= 'z') return ShortcutKey{ShortcutKey::Letter, c - 'a' + 'A', {}};
    if (c >= 'A' && c <= 'Z') return ShortcutKey{ShortcutKey::Letter, c, {}};
    if (c >= '0' && c <= '9') return ShortcutKey{ShortcutKey::Digit, c - '0', {}};
    if (is_punctuation(c)) return ShortcutKey{ShortcutKey::Punctuation, c, {}};
    return std::nullopt;
  }
  if (piece[0] == 'F' || piece[0] == 'f') {
    std::string_view digits = piece.substr(1);
    bool all_digits = !digits.empty();
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
      value = value > 100 ? value : value * 10 + (c - '0');  // stays above 12 once past it
    }
    if (all_digits) {
      if (value >= 1 && value <= 12) return ShortcutKey{ShortcutKey::Function, value, {}};
      return std::nullopt;
    }
  }
  const std::string lower = core::ascii_lower(piece);
  for (std::string_view name : kNamedKeys) {
    if (lower == core::ascii_lower(name)) return ShortcutKey{ShortcutKey::Named, 0, std::string(name)};
  }
  return std::nullopt;
}

constexpr std::array<std::pair<char, std::string_view>, 11> kPunctuationCodes = {{
    {'`', "Backquote"},
    {'\\', "Backslash"},
    {'[', "BracketLeft"},
    {']', "BracketRight"},
    {',', "Comma"},
    {'=', "Equal"},
    {'-', "Minus"},
    {'.', "Period"},
    {'\'', "Quote"},
    {';', "Semicolon"},
    {'/', "Slash"},
}};

}  // namespace

std::optional<ParsedShortcut> shortcut_from_config(std::string_view text) {
  const auto parts = pieces(text);
  if (parts.size() < 2) return std::nullopt;
  ParsedShortcut s;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!apply_modifier(parts[i], s)) return std::nullopt;
  }
  if (!s.ctrl && !s.alt && !s.meta) return std::nullopt;
  auto key = key_from_piece(parts.back());
  if (!key) return std::nullopt;
  s.key = std::move(*key);
  return s;
}

std::optional<framework::Accelerator> to_accelerator(const ParsedShortcut& s) {
  using framework::Accelerator;
  Accelerator a;
  if (s.ctrl) a.modifiers |= Accelerator::Control;
  if (s.alt) a.modifiers |= Accelerator::Alt;
  if (s.shift) a.modifiers |= Accelerator::Shift;
  if (s.meta) a.modifiers |= Accelerator::Super;
  switch (s.key.kind) {
    case ShortcutKey::Letter: a.code = std::string("Key") + static_cast<char>(s.key.value); break;
    case ShortcutKey::Digit: a.code = "Digit" + std::to_string(s.key.value); break;
    case ShortcutKey::Function: a.code = "F" + std::to_string(s.key.value); break;
    case ShortcutKey::Named: a.code = s.key.name; break;
    case ShortcutKey::Punctuation:
      for (const auto& [c, code] : kPunctuationCodes) {
        if (c == s.key.value) a.code = code;
      }
      if (a.code.empty()) return std::nullopt;
      break;
  }
  return a;
}

core::Result<framework::Accelerator> parse_configured_shortcut(std::string_view key_name, std::string_view text) {
  if (auto parsed = shortcut_from_config(text)) {
    if (auto accelerator = to_accelerator(*parsed)) return *accelerator;
  }
  return core::AppError("unsupportedShortcut",
                        "unsupported " + std::string(key_name) + " shortcut config: " + std::string(text))
      .with_detail("field", std::string(key_name));
}

}  // namespace desktop
