/*
 * Checks the helpers beneath the commands directly, without a dispatcher: argument reading, the
 * conversion of drag offsets to physical pixels, and the reading, dating and saving of files
 * outside the store. The file tests work in a temporary directory of their own and look at the
 * disk itself after a save, not just at the returned status.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "app/args.hpp"
#include "app/commands/external_files.hpp"
#include "app/commands/window_drag.hpp"

namespace fs = std::filesystem;
using test_support::read_file;
using app::commands::to_physical_offset;

TEST(Args, MissingNullAndWrongTypes) {
  const nlohmann::json payload = {{"id", "a"}, {"n", nullptr}, {"flag", "yes"}};
  app::Args args("notes_get", payload);
  EXPECT_EQ(args.text("id"), "a");
  EXPECT_FALSE(args.optional_text("n").has_value());
  EXPECT_FALSE(args.optional_text("absent").has_value());
  // The reads are kept as closures so that each one runs inside the try block of the loop, where
  // its exact message is compared.
  struct Row { std::function<void()> read; std::string message; };
  const Row rows[] = {
      {[&] { (void)args.text("missing"); },
       "invalid args `missing` for command `notes_get`: command notes_get missing required key missing"},
      {[&] { (void)args.text("n"); },
       "invalid args `n` for command `notes_get`: command notes_get missing required key n"},
      {[&] { (void)args.boolean("flag"); },
       "invalid args `flag` for command `notes_get`: invalid type: a string, expected a boolean"},
      {[&] { (void)args.number("id"); },
       "invalid args `id` for command `notes_get`: invalid type: a string, expected a number"},
  };
  for (const auto& row : rows) {
    try {
      row.read();
      ADD_FAILURE() << "no error for " << row.message;
    } catch (const app::ArgumentError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

TEST(WindowDrag, OffsetConversion) {
  struct Row { double v, scale; std::int32_t out; };
  // Offsets are scaled first and then rounded, with halves going away from zero: 10.25 at scale 2
  // is 20.5 and gives 21, while -3.5 gives -4. Values beyond 32 bits stop at the nearest limit,
  // and NaN counts as no movement.
  const Row rows[] = {
      {10.5, 1, 11}, {-3.5, 1, -4}, {10.25, 2, 21}, {0.49, 1, 0}, {-0.5, 1, -1},
      {1e12, 1, std::numeric_limits<std::int32_t>::max()},
      {-1e12, 1, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), 1, 0},
  };
  for (const auto& row : rows) EXPECT_EQ(to_physical_offset(row.v, row.scale), row.out) << row.v;
}

TEST(ExternalFiles, ReadRejectsInvalidUtf8AndMissingFiles) {
  test_support::TempDir tmp;
  // In UTF-8 the byte E9 opens a three-byte sequence, and here the file ends right after it, so
  // the text is invalid.
  std::ofstream(tmp.path() / "latin1.md", std::ios::binary) << "caf\xE9";
  std::ofstream(tmp.path() / "ok.md", std::ios::binary) << "# 青简\n";
  auto bad = app::commands::read_external_file(tmp.path() / "latin1.md");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "io");
  auto missing = app::commands::read_external_file(tmp.path() / "nope.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(app::commands::read_external_file(tmp.path() / "ok.md").value(), "# 青简\n");
}

TEST(ExternalFiles, ModifiedTimeInMillisWithFraction) {
  test_support::TempDir tmp;
  const fs::path f = tmp.path() / "a.md";
  std::ofstream(f) << "x";
  // One second plus 500,000,000 nanoseconds is 1500 ms. Both entries are set because utimensat
  // takes the access time first and the modification time second.
  struct timespec times[2] = {{1, 500000000}, {1, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_DOUBLE_EQ(app::commands::file_modified_millis(f).value(), 1500.0);
  // Ten seconds before 1970 would be -10000 ms; the answer stops at 0.
  struct timespec before[2] = {{-10, 0}, {-10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), before, 0), 0);
  EXPECT_EQ(app::commands::file_modified_millis(f).value(), 0.0);
  EXPECT_EQ(app::commands::file_modified_millis(tmp.path() / "none").error().code, "io");
}

TEST(ExternalFiles, SaveCreatesDirectoriesKeepsModeAndWritesThroughLinks) {
  test_support::TempDir tmp;
  const fs::path nested = tmp.path() / "a" / "b" / "n.md";
  ASSERT_TRUE(app::commands::save_external_file(nested, "one").ok());
  EXPECT_EQ(read_file(nested), "one");

  const fs::path file = tmp.path() / "script.md";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(app::commands::save_external_file(file, "new").ok());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0640));

  // A save that put a new file in place of the path would turn the link into a plain file and
  // leave the target with its old text. Both are checked: the link is still a link, and the target
  // has the new content.
  const fs::path link = tmp.path() / "link.md";
  fs::create_symlink(file, link);
  ASSERT_TRUE(app::commands::save_external_file(link, "via link").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(file), "via link");

  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
  }
}
