/*
 * Checks the UTF-8 helpers: validation, replacement of invalid bytes and trimming of Unicode white
 * space.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"

TEST(Text, Utf8Validity) {
  struct Row { std::string bytes; bool valid; };
  const Row rows[] = {
      {"", true}, {"abc", true}, {"青简", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},            // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xE4\xB8", false},            // truncated
      {"a\xFF", false},
  };
  for (const auto& row : rows) EXPECT_EQ(core::is_valid_utf8(row.bytes), row.valid) << row.bytes;
}

TEST(Text, LossyReplacesEachMaximalInvalidPrefixOnce) {
  // The two bytes begin a three-byte character that never ends, so together they give one
  // replacement mark; in the next line neither byte can begin a character, so each gets its own.
  // The literals are split before "b" because it would otherwise be read as another hex digit.
  EXPECT_EQ(core::to_lossy_utf8("a\xE4\xB8" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(core::to_lossy_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(core::to_lossy_utf8("青"), "青");
}

TEST(Text, TrimUnicodeWhiteSpace) {
  struct Row { std::string in, out; };
  const Row rows[] = {
      {"  a b  ", "a b"},
      {"\u3000青简\u00A0", "青简"},
      {"\t\n\v\f\r x \u2028\u2029\u205F", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(core::trim_unicode(row.in), row.out);
}

TEST(Utf8, ValidityAtEveryOffsetOfALongAsciiRun) {
  // Moving the odd byte through all 20 places catches a check that skips over ASCII several bytes
  // at a time and misses one position. At 19 the lead byte of `cut` is the last byte, so it is
  // truncated rather than followed by ASCII.
  for (size_t at = 0; at < 20; ++at) {
    std::string bad(20, 'a'), good(20, 'a'), cut(20, 'a');
    bad[at] = '\xFF';
    good.replace(at, 1, "\xC3\xA9");
    cut[at] = '\xC3';  // a lead byte followed by ASCII
    EXPECT_FALSE(core::is_valid_utf8(bad)) << at;
    EXPECT_TRUE(core::is_valid_utf8(good)) << at;
    EXPECT_FALSE(core::is_valid_utf8(cut)) << at;
  }
}
