#pragma once

// Window labels: "main", "notepad-" or "tile-" followed by a label part.
// The label alone tells a window's kind, and a note has one label of each
// surface kind, so reopening a note's window finds the one already open.

#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kNotepadPrefix = "notepad-";
inline constexpr std::string_view kTilePrefix = "tile-";

bool is_notepad_label(std::string_view label);
bool is_tile_label(std::string_view label);
// A notepad or tile window.
bool is_surface_label(std::string_view label);
// "main", or a surface window.
bool is_app_window_label(std::string_view label);

// Keeps ASCII letters, digits, "-" and "_"; every other code point becomes
// one "-"; then "-" is stripped from both ends. May be empty.
std::string sanitize_label_part(std::string_view text);

// The label part that stands for one note. Ids that sanitise to themselves
// (store-made UUIDs) keep it; any other id gets the sanitised text, "-" and
// 12 hex digits of its SHA-256, so "a b" and "a.b" never share a window
// (the digits alone when nothing is left after sanitising).
std::string note_label_part(std::string_view note_id);

std::string notepad_label_for_note(std::string_view note_id);
std::string tile_label_for_note(std::string_view note_id);
// "notepad-" and a fresh random version-4 UUID.
std::string new_notepad_label();

// Page addresses on our own origin. Note ids are percent-encoded: an id
// holding "&" or "#" must not change the query.
inline constexpr std::string_view kMainUrl = "index.html";
inline constexpr std::string_view kEmptyNotepadUrl = "index.html?view=notepad";
inline constexpr std::string_view kStandbyNotepadUrl = "index.html?view=notepad&standby=1";
std::string notepad_url_for_note(std::string_view note_id);
std::string tile_url_for_note(std::string_view note_id);

// Every byte but A-Z a-z 0-9 "-" "." "_" "~" as %XX.
std::string percent_encode(std::string_view text);

}  // namespace desktop
