#include "desktop/labels.hpp"

#include <gtest/gtest.h>

#include "core/ids.hpp"

namespace {

TEST(SanitizeLabelPart, KeepsLabelCharactersAndReplacesEachCodePoint) {
  const struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"ab c.d", "ab-c-d"},
      {"-x-", "x"},
      {"a--b", "a--b"},
      {"笔记", ""},                 // two replaced code points, then stripped
      {"a笔b", "a-b"},             // one "-" for a three-byte code point
      {"a😀b", "a-b"},             // and for a four-byte one
      {"Ab_9-", "Ab_9"},
      {"a\xff\xfe" "b", "a--b"},  // stray bytes count one each
      {"", ""},
      {"---", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::sanitize_label_part(c.text), c.part) << c.text;
}

TEST(NoteLabelPart, IdsThatDoNotSanitiseToThemselvesGetADigest) {
  // Store-made ids keep their label.
  const std::string uuid = core::new_uuid_v4();
  EXPECT_EQ(desktop::note_label_part(uuid), uuid);
  EXPECT_EQ(desktop::note_label_part("plain_id-1"), "plain_id-1");

  // SHA-256("n 1") begins 94c3fa0050c0; the part stays a valid label.
  const std::string spaced = desktop::note_label_part("n 1");
  EXPECT_EQ(spaced, "n-1-94c3fa0050c0");
  EXPECT_EQ(desktop::sanitize_label_part(spaced), spaced);

  // Two ids that sanitise alike stand for two windows.
  EXPECT_NE(desktop::note_label_part("a b"), desktop::note_label_part("a.b"));
  // "n-1" itself keeps its text, so it cannot take the window of "n 1".
  EXPECT_EQ(desktop::note_label_part("n-1"), "n-1");
  EXPECT_NE(desktop::note_label_part("n 1"), "n-1");

  // Nothing left after sanitising: the digits alone.
  const std::string chinese = desktop::note_label_part("笔记");
  EXPECT_EQ(chinese.size(), 12u);
  EXPECT_EQ(chinese.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(desktop::note_label_part("."), "cdb4ee2aea69");
}

TEST(WindowLabels, KindsByPrefix) {
  const struct {
    const char* label;
    bool app, notepad, tile;
  } cases[] = {
      {"main", true, false, false},
      {"notepad-", true, true, false},
      {"notepad-1", true, true, false},
      {"notepad", false, false, false},  // shorter than the prefix
      {"tile-x", true, false, true},
      {"tile", false, false, false},
      {"mainx", false, false, false},
      {"Notepad-1", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::is_app_window_label(c.label), c.app) << c.label;
    EXPECT_EQ(desktop::is_notepad_label(c.label), c.notepad) << c.label;
    EXPECT_EQ(desktop::is_tile_label(c.label), c.tile) << c.label;
  }
}

TEST(WindowLabels, LabelsAndUrlsForNotes) {
  EXPECT_EQ(desktop::tile_label_for_note("abc"), "tile-abc");
  EXPECT_EQ(desktop::notepad_label_for_note("abc"), "notepad-abc");
  // The query keeps its shape whatever the id holds.
  EXPECT_EQ(desktop::tile_url_for_note("a&b=c#d é"), "index.html?view=tile&noteId=a%26b%3Dc%23d%20%C3%A9");
  EXPECT_EQ(desktop::notepad_url_for_note("n-1_x.y~"), "index.html?view=notepad&noteId=n-1_x.y~");

  const std::string fresh = desktop::new_notepad_label();
  ASSERT_TRUE(desktop::is_notepad_label(fresh));
  EXPECT_TRUE(core::is_uuid_text(fresh.substr(8)));
  EXPECT_NE(fresh, desktop::new_notepad_label());
}

}  // namespace
