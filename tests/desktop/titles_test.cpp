/*
 * Checks that changing the language gives open windows new titles according to their kind, which
 * is told from the label, and that a host failure reaches the caller.
 */
#include "desktop/titles.hpp"

#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace {

TEST(RetitleWindows, EveryKindGetsItsTitleInTheLanguage) {
  struct Row {
    const char* tag;
    const char *main, *notepad, *tile;
  };
  for (Row r : {Row{"en-US", "Tamsel Quirepad", "Tamsel Quirepad Quick Note", "Tamsel Quirepad Pin Mode"},
                Row{"zh-HK", "青簡", "青簡便箋", "青簡磁貼"}, Row{"zh-CN", "青简", "青简便签", "青简磁贴"}}) {
    test_support::FakeHost host;
    // Indexing creates the window. The old title on each shows afterwards which ones were changed:
    // "other" belongs to no known kind and keeps it.
    for (const char* l : {"main", "notepad-standby", "tile-a", "other"}) host.windows[l].title = "old";
    // A hidden standby must be retitled too.
    host.windows["notepad-standby"].visible = false;
    ASSERT_TRUE(desktop::retitle_windows(host, locales::Locale::from_tag(r.tag)).ok());
    EXPECT_EQ(host.windows["main"].title, r.main) << r.tag;
    EXPECT_EQ(host.windows["notepad-standby"].title, r.notepad) << r.tag;
    EXPECT_EQ(host.windows["tile-a"].title, r.tile) << r.tag;
    EXPECT_EQ(host.windows["other"].title, "old") << r.tag;
  }
}

TEST(RetitleWindows, TheFirstFailureIsReturned) {
  test_support::FakeHost host;
  host.windows["notepad-a"];
  host.failing.insert("title");
  EXPECT_FALSE(desktop::retitle_windows(host, {}).ok());
}

}  // namespace
