/*
 * Checks the atomic writers against a real temporary directory: the exact bytes that land in the
 * target, what becomes of the neighbouring ".tmp" file, and which error code a failure carries.
 * The cases pair a write with a prepared obstacle, such as a leftover file, a symlink or a
 * directory in the way, and then inspect the disk as well as the returned status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json_io/atomic.hpp"
#include "../support/files.hpp"
#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::read_file;
using nlohmann::ordered_json;

TEST(WriteJsonAtomic, CreatesDirectoryChainAndLeavesOnlyTarget) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "a" / "b" / "config.json";
  ASSERT_TRUE(json_io::write_json_atomic(target, ordered_json{{"x", 1}}).ok());
  EXPECT_EQ(read_file(target), "{\n  \"x\": 1\n}\n");
  // One entry in the directory means that the target is there and that no temporary file was left
  // beside it.
  std::vector<fs::path> entries(fs::directory_iterator(target.parent_path()), {});
  EXPECT_EQ(entries.size(), 1u);
}

TEST(WriteJsonAtomic, LayoutOfNestedValues) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "m.json";
  ordered_json rec;
  rec["notes"] = ordered_json::array();
  rec["empty"] = ordered_json::object();
  // A whole double keeps its fraction, so 3.0 is written as 3.0 while the integer 1 stays 1.
  rec["list"] = {1, 2.5, 3.0};
  // Covers the escaping rules: quotes and control characters are escaped, while the slash and the
  // Chinese text pass through as they are.
  rec["text"] = "青简 \"q\" a/b \x01\t";
  rec["nested"] = {{"k", nullptr}};
  // JSON has no infinity, so the value is expected to come out as null.
  rec["inf"] = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(json_io::write_json_atomic(target, rec).ok());
  EXPECT_EQ(read_file(target),
            "{\n"
            "  \"notes\": [],\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n    1,\n    2.5,\n    3.0\n  ],\n"
            "  \"text\": \"青简 \\\"q\\\" a/b \\u0001\\t\",\n"
            "  \"nested\": {\n    \"k\": null\n  },\n"
            "  \"inf\": null\n"
            "}\n");
}

TEST(WriteJsonAtomic, OverwritesLeftoverTemporaryFile) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "metadata.json";
  std::ofstream(tmp.path() / "metadata.json.tmp") << "garbage";
  ASSERT_TRUE(json_io::write_json_atomic(target, ordered_json{{"notes", ordered_json::array()}}).ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "metadata.json.tmp"));
  EXPECT_EQ(read_file(target), "{\n  \"notes\": []\n}\n");
}

TEST(WriteJsonAtomic, PlantedSymlinkAtTemporaryNameIsNotFollowed) {
  test_support::TempDir tmp;
  const fs::path victim = tmp.path() / "victim.txt";
  std::ofstream(victim) << "precious";
  // The temporary name already exists as a link. Opening it for writing in the ordinary way would
  // overwrite the victim, and renaming it would turn the target into a link; the checks below rule
  // out both.
  fs::create_symlink(victim, tmp.path() / "config.json.tmp");
  ASSERT_TRUE(json_io::write_json_atomic(tmp.path() / "config.json", ordered_json{{"a", true}}).ok());
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(tmp.path() / "config.json"), "{\n  \"a\": true\n}\n");
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "config.json"));
}

TEST(WriteJsonAtomic, FailedRenameKeepsTargetAndCompleteTemporary) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "state.json";
  fs::create_directory(target);
  // The rename is the step that fails here, after the temporary file has been written in full, so
  // the new content can still be found under the temporary name.
  fs::create_directory(target / "child");  // a non-empty directory cannot be replaced
  auto status = json_io::write_json_atomic(target, ordered_json{{"v", 2}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "io");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(tmp.path() / "state.json.tmp"), "{\n  \"v\": 2\n}\n");
}

TEST(WriteJsonAtomic, NonUtf8FileNameUsesStateJsonTemporary) {
  test_support::TempDir tmp;
  // The byte 0xFF cannot occur in UTF-8, so this file name cannot be turned into valid text, yet
  // the target must appear under exactly these bytes.
  const fs::path target = tmp.path() / "bad\xFF.json";
  ASSERT_TRUE(json_io::write_json_atomic(target, ordered_json{{"x", 0}}).ok());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(tmp.path() / "state.json.tmp"));
}

TEST(WriteJsonAtomic, InvalidUtf8TextIsAJsonErrorAndTargetUntouched) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "c.json";
  std::ofstream(target) << "old";
  // The text cannot be serialised, which gives the code "json" and not "io", and the old content
  // must survive.
  auto status = json_io::write_json_atomic(target, ordered_json{{"x", std::string("\xFF")}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "json");
  EXPECT_EQ(read_file(target), "old");
}

TEST(WriteJsonAtomic, ParentThatIsAFileIsAnIoError) {
  test_support::TempDir tmp;
  std::ofstream(tmp.path() / "plain") << "x";
  auto status = json_io::write_json_atomic(tmp.path() / "plain" / "x.json", ordered_json::object());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "io");
}

TEST(WriteBytesAtomic, ReplacesTheTargetWithExactlyTheBytes) {
  test_support::TempDir tmp;
  const fs::path target = tmp.path() / "notes" / "n.md";
  ASSERT_TRUE(json_io::write_bytes_atomic(target, "first").ok());
  // The length is passed because the text holds a NUL: ten characters, the NUL and the x make 12.
  // Built from the bare literal, the string would end before the NUL.
  ASSERT_TRUE(json_io::write_bytes_atomic(target, std::string("no newline\0x", 12)).ok());
  EXPECT_EQ(read_file(target), std::string("no newline\0x", 12));
  EXPECT_FALSE(fs::exists(tmp.path() / "notes" / "n.md.tmp"));
}
