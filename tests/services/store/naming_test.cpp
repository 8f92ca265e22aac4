/*
 * Table-driven checks of how a title becomes a file name, how characters are counted and how a
 * preview is cut. Every row runs even after one fails, and the failing input is printed with the
 * mismatch.
 */
#include <gtest/gtest.h>

#include "services/notes/note_store.hpp"

namespace {

using services::notes::NoteStore;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct NameCase {
  std::string title;
  std::string expected;
};

TEST(FileNameFor, MapsTitlesToFileNames) {
  const std::string U = "0b4c5f9e-2f0e-4a51-9c1e-3d2b7a6f8e10";
  // Separator runs become one underscore and outer ones vanish; with nothing left, the id stands
  // alone. The limit of 48 counts characters, not bytes, and skips the joining underscore: 47
  // letters plus " bcd" keep the b.
  const std::vector<NameCase> cases = {
      {"  Hello   World  ", U + "_Hello_World.md"},
      {"a/b:c", U + "_a_b_c.md"},
      {"///", U + ".md"},
      {"", U + ".md"},
      {"_x_", U + "_x.md"},
      {"  __a__  ", U + "_a.md"},
      {"a\"b*c<d>e?f\\g|h", U + "_a_b_c_d_e_f_g_h.md"},
      {"a\tb\x01" "c\x7f" "d", U + "_a_b_c_d.md"},
      {"a\u3000b\u00a0c", U + "_a_b_c.md"},
      {"a\u0085b", U + "_a_b.md"},  // a C1 control character is a separator
      {"工作 计划", U + "_工作_计划.md"},
      {repeat("a", 60), U + "_" + repeat("a", 48) + ".md"},
      {repeat("a", 47) + " bcd", U + "_" + repeat("a", 47) + "_b.md"},
      {repeat("字", 50), U + "_" + repeat("字", 48) + ".md"},
      {repeat("a", 48) + "   ", U + "_" + repeat("a", 48) + ".md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoteStore::file_name_for(U, c.title), c.expected) << "title: " << c.title;
  }
}

TEST(CountWords, CountsCharactersThatAreNotWhiteSpace) {
  // The emoji is four bytes in UTF-8 but counts once.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"a b\u3000c", 3}, {"工作 计划", 4}, {"ab cd", 4}, {"", 0}, {" \t\n\u2028", 0}, {"😀x", 2},
  };
  for (const auto& [content, expected] : cases) {
    EXPECT_EQ(services::notes::count_words(content), expected) << content;
  }
}

TEST(Preview, CollapsesWhiteSpaceAndKeepsEightyCharacters) {
  // Collapsing comes before cutting: after 79 letters the collapsed space is character 80, and it
  // is not trimmed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\n\n  b\tc", "a b c"},
      {repeat("x", 100), repeat("x", 80)},
      {"  \n\t ", ""},
      {"  # Title\n\n**bold**  ", "# Title **bold**"},
      {repeat("y", 79) + "   z", repeat("y", 79) + " "},
      {repeat("字", 100), repeat("字", 80)},
  };
  for (const auto& [content, expected] : cases) {
    EXPECT_EQ(services::notes::preview(content), expected) << content;
  }
}

}  // namespace
