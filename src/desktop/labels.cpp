/*
 * Builds window labels and page addresses from note ids and tells window kinds apart by label
 * prefix. An id is first sanitised, then given a digest if that changed it, and finally prefixed;
 * addresses carry the percent-encoded id instead, so the page gets it unaltered.
 */
#include "desktop/labels.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "core/ids.hpp"
#include "core/text.hpp"

namespace desktop {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Each digest byte gives two digits, high half first, so 12 digits use the first 6 bytes. An odd
// count overshoots by one, which the resize trims. `digits` must not exceed 64, the length of a
// full SHA-256 in hex.
std::string sha256_hex_prefix(std::string_view text, std::size_t digits) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length && out.size() < digits; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  out.resize(digits);
  return out;
}

}  // namespace

bool is_notepad_label(std::string_view label) { return starts_with(label, kNotepadPrefix); }
bool is_tile_label(std::string_view label) { return starts_with(label, kTilePrefix); }
bool is_surface_label(std::string_view label) { return is_notepad_label(label) || is_tile_label(label); }
bool is_app_window_label(std::string_view label) { return label == kMainLabel || is_surface_label(label); }

std::string sanitize_label_part(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += keeps(c) ? static_cast<char>(c) : '-';
      ++i;
      continue;
    }
    // One "-" per code point; a byte that starts no well-formed sequence
    // counts as one.
    out += '-';
    // At least one byte is consumed even if the sequence length is 0, or the loop would never end.
    i += std::max<std::size_t>(1, core::utf8_sequence_length(text, i));
  }
  // Text made up of "-" alone leaves nothing, while "a b." becomes "a-b-" and then "a-b".
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::string note_label_part(std::string_view note_id) {
  std::string part = sanitize_label_part(note_id);
  // An unchanged id needs no digest: "a-b" stays as it is, while "a b" becomes "a-b-" plus 12
  // digits and so keeps clear of it.
  if (part == note_id) return part;
  const std::string digest = sha256_hex_prefix(note_id, 12);
  return part.empty() ? digest : part + "-" + digest;
}

std::string notepad_label_for_note(std::string_view note_id) {
  return std::string(kNotepadPrefix) + note_label_part(note_id);
}
std::string tile_label_for_note(std::string_view note_id) { return std::string(kTilePrefix) + note_label_part(note_id); }
std::string new_notepad_label() { return std::string(kNotepadPrefix) + core::new_uuid_v4(); }

std::string notepad_url_for_note(std::string_view note_id) {
  return "index.html?view=notepad&noteId=" + core::percent_encode_unreserved(note_id);
}
std::string tile_url_for_note(std::string_view note_id) { return "index.html?view=tile&noteId=" + core::percent_encode_unreserved(note_id); }

}  // namespace desktop
