#pragma once

#include <string>
#include <string_view>

namespace core {

bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence starting at byte `i`, or 0 when
// the bytes there do not form one.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

// Replaces every invalid sequence by U+FFFD, as a lossy UTF-8 decoder does.
std::string to_lossy_utf8(std::string_view bytes);

// Trims characters with the Unicode White_Space property from both ends
// (expects valid UTF-8; invalid bytes are never white space).
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

bool is_unicode_whitespace(char32_t c);

// Decodes one code point at `pos` of valid UTF-8, advancing `pos`.
char32_t decode_utf8(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

std::string ascii_lower(std::string_view text);

// Every byte but A–Z a–z 0–9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode_unreserved(std::string_view text);

}  // namespace core
