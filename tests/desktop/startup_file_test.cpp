/*
 * Checks how a file named on the command line is picked out, resolved and handed over once. The
 * first test covers which argument counts, the second turns a relative path into one based on the
 * launching directory, and the last covers the stored path shared by the whole process.
 */
#include "desktop/startup_file.hpp"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(ExtractFileArg, FirstArgumentWithAMarkdownOrTextEnding) {
  struct Row {
    Args args;
    std::optional<std::string> want;
  };
  // Endings match without regard to case, and the argument comes back unchanged. The last literal
  // is split because a hex escape would otherwise swallow the "d" of "down".
  const std::vector<Row> rows = {
      {{"/usr/bin/app", "--silent", "/home/u/Notes/plan.MD"}, "/home/u/Notes/plan.MD"},
      {{"app", "a.txt", "b.md"}, "a.txt"},
      {{"app", "notes.markdown"}, "notes.markdown"},
      {{"app", "NOTES.TXT"}, "NOTES.TXT"},
      {{"app", "rel/dir/x.Md"}, "rel/dir/x.Md"},
      {{"app", "readme.mdx", "x.md.bak", "markdown", ".mdown"}, std::nullopt},
      {{"app", "--silent"}, std::nullopt},
      {{}, std::nullopt},
      // The executable's own path counts too.
      {{"/tmp/odd.txt", "b.md"}, "/tmp/odd.txt"},
      // The Kelvin sign lower-cases to "k".
      {{"app", "x.mar\xE2\x84\xAA" "down"}, "x.mar\xE2\x84\xAA" "down"},
  };
  for (const Row& r : rows) {
    // Calling back() on an empty vector is undefined, hence the check.
    EXPECT_EQ(desktop::extract_file_arg(r.args), r.want) << (r.args.empty() ? "" : r.args.back());
  }
}

TEST(ResolveAgainst, RelativePathsMeanTheSecondLaunchsDirectory) {
  EXPECT_EQ(desktop::resolve_against("notes/today.md", "/home/u/work"), "/home/u/work/notes/today.md");
  EXPECT_EQ(desktop::resolve_against("../a.md", "/home/u/work"), "/home/u/a.md");
  EXPECT_EQ(desktop::resolve_against("/abs/a.md", "/home/u/work"), "/abs/a.md");
  EXPECT_EQ(desktop::resolve_against("a.md", ""), "a.md");
}

TEST(StartupFile, HandedOutOnce) {
  // Relies on no earlier test in the same process having stored a path.
  EXPECT_EQ(desktop::take_startup_file(), std::nullopt);
  desktop::store_startup_file("/a.md");
  desktop::store_startup_file("/b.md");  // a later store replaces
  EXPECT_EQ(desktop::take_startup_file(), "/b.md");
  EXPECT_EQ(desktop::take_startup_file(), std::nullopt);
}

}  // namespace
