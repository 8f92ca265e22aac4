/*
 * Derives a note's file name from its title, and its character count and preview from its content;
 * create_note and update_note use all three. Each loop walks the text by decoded character, with
 * decode_utf8 moving the position forward, and touches no files.
 */
#include <string>

#include "core/text.hpp"
#include "services/notes/note_store.hpp"

namespace services::notes {

namespace {

constexpr size_t kNameCharLimit = 48;
constexpr size_t kPreviewChars = 80;

// Characters that cannot or should not appear in a file name on any of the
// desktops a data directory may be synced to.
bool is_name_separator(char32_t c) {
  if (core::is_unicode_whitespace(c)) return true;
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string NoteStore::file_name_for(const std::string& id, const std::string& title) {
  const std::string_view trimmed = core::trim_unicode(title);
  std::string name;
  size_t chars = 0;
  bool last_was_separator = false;
  // A run of separators becomes one underscore and a leading run none, so the title "a: b/" builds
  // "a_b_", which is cut below to "a_b".
  for (size_t pos = 0; pos < trimmed.size();) {
    const size_t start = pos;
    const char32_t c = core::decode_utf8(trimmed, pos);
    if (is_name_separator(c)) {
      if (!name.empty() && !last_was_separator) {
        name += '_';
        ++chars;
      }
      last_was_separator = true;
      continue;
    }
    name.append(trimmed.substr(start, pos - start));
    ++chars;
    last_was_separator = false;
    if (chars >= kNameCharLimit) break;
  }
  const size_t first = name.find_first_not_of('_');
  // A title that is empty, or made of separators and underscores alone, leaves the bare id as the
  // name.
  if (first == std::string::npos) return id + ".md";
  const size_t last = name.find_last_not_of('_');
  return id + "_" + name.substr(first, last - first + 1) + ".md";
}

std::uint64_t count_words(const std::string& content) {
  std::uint64_t count = 0;
  for (size_t pos = 0; pos < content.size();) {
    // The count is of characters that are not whitespace: "ab c" gives 3.
    if (!core::is_unicode_whitespace(core::decode_utf8(content, pos))) ++count;
  }
  return count;
}

std::string preview(const std::string& content) {
  std::string out;
  size_t chars = 0;
  bool pending_space = false;
  for (size_t pos = 0; pos < content.size() && chars < kPreviewChars;) {
    const size_t start = pos;
    const char32_t c = core::decode_utf8(content, pos);
    if (core::is_unicode_whitespace(c)) {
      // Whitespace is only noted here and written once another character follows, so a run becomes
      // one space and trailing whitespace is dropped.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
      if (++chars == kPreviewChars) break;
    }
    out.append(content, start, pos - start);
    ++chars;
  }
  return out;
}

}  // namespace services::notes
