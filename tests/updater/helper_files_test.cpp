#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "helper_support.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/tree.hpp"

using namespace updater::helper;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(HelperMarkers, NamesDeriveFromTheReadyPath) {
  struct Row {
    fs::path ready;
    fs::path done;
    fs::path relaunching;
  } rows[] = {
      {"/u/staging/helper-ready-1.2.0-20250101T000000Z.marker", "/u/staging/helper-ready-1.2.0-20250101T000000Z.done",
       "/u/staging/helper-ready-1.2.0-20250101T000000Z.relaunching"},
      {"/u/staging/ready", "/u/staging/ready.done", "/u/staging/ready.relaunching"},
      {"/u/staging/.ready", "/u/staging/.ready.done", "/u/staging/.ready.relaunching"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(completion_marker_path(row.ready), row.done);
    EXPECT_EQ(relaunch_marker_path(row.ready), row.relaunching);
  }
  auto tmp = unique_temp_path("/u/staging", "marker", "tmp").filename().string();
  EXPECT_TRUE(std::regex_match(tmp, std::regex(R"(\.tamsel-quirepad-marker-[0-9]+\.tmp)"))) << tmp;
  auto dir = unique_temp_path("/u", "windows-rollback", std::nullopt).filename().string();
  EXPECT_TRUE(std::regex_match(dir, std::regex(R"(\.tamsel-quirepad-windows-rollback-[0-9]+)"))) << dir;
}

TEST(HelperMarkers, WrittenWholeByRenameWithTheirTime) {
  test_support::TempDir dir;
  auto ready = dir.path() / "helper-ready-1.3.0.marker";
  auto log = HelperLog::open(dir.path() / "logs/helper.log");
  ASSERT_TRUE(log);
  ASSERT_EQ(write_completion_marker(ready, *log), UpdateHelperExitCode::Success);
  ASSERT_EQ(write_relaunch_marker(ready, *log), UpdateHelperExitCode::Success);
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  auto done = read_file(dir.path() / "helper-ready-1.3.0.done");
  auto relaunching = read_file(dir.path() / "helper-ready-1.3.0.relaunching");
  ASSERT_EQ(done.substr(0, 10), "completed ");
  EXPECT_TRUE(std::regex_match(done.substr(10, done.size() - 11), time)) << done;
  ASSERT_EQ(relaunching.substr(0, 12), "relaunching ");
  EXPECT_TRUE(std::regex_match(relaunching.substr(12, relaunching.size() - 13), time)) << relaunching;
  EXPECT_EQ(read_file(dir.path() / "logs/helper.log"),
            "writing helper completion marker " + (dir.path() / "helper-ready-1.3.0.done").string() + "\n" +
                "writing helper relaunch marker " + (dir.path() / "helper-ready-1.3.0.relaunching").string() + "\n");
  // No temporary file is left beside them.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
}

TEST(HelperMarkers, Failures) {
  test_support::TempDir dir;
  EXPECT_EQ(write_marker_file(dir.path() / "missing/ready.marker", "ready x\n"),
            UpdateHelperExitCode::StateWriteFailed);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(write_marker_file("ready.marker", "x"), UpdateHelperExitCode::StateWriteFailed);
  // A target that is a directory cannot be replaced: the temporary goes.
  fs::create_directories(dir.path() / "taken.marker/inner");
  EXPECT_EQ(write_marker_file(dir.path() / "taken.marker", "x"), UpdateHelperExitCode::StateWriteFailed);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);

  // The log line comes first; when it cannot be written there is no marker.
  auto full = HelperLog::open("/dev/full");
  ASSERT_TRUE(full);
  EXPECT_EQ(write_completion_marker(dir.path() / "r.marker", *full), UpdateHelperExitCode::LogWriteFailed);
  EXPECT_FALSE(fs::exists(dir.path() / "r.done"));
  EXPECT_FALSE(HelperLog::open(dir.path()));  // a directory is no log
}

namespace {

using helper_test::snapshot;

void make_install_tree(const fs::path& root) {
  write_file(root / "app.exe", "program v1");
  write_file(root / "lib/core.dll", std::string("\0\x01\x02", 3));
  write_file(root / "lib/deep/data.bin", "deep");
  fs::permissions(root / "app.exe", fs::perms(0755));
  fs::permissions(root / "lib/deep", fs::perms(0750));
  fs::create_symlink("lib", root / "lib-link");
  fs::create_symlink("/nowhere/at/all", root / "dangling");
}

}  // namespace

TEST(HelperTree, CopyKeepsBytesModesAndLinks) {
  test_support::TempDir dir;
  auto install = dir.path() / "install";
  make_install_tree(install);
  ASSERT_EQ(::mkdir((dir.path() / "backup").c_str(), 0700), 0);
  std::error_code ec;
  copy_dir_recursive(install, dir.path() / "backup", ec);
  ASSERT_FALSE(ec) << ec.message();
  auto original = snapshot(install), copy = snapshot(dir.path() / "backup");
  // The destination keeps the private mode it was made with.
  EXPECT_EQ(copy["."].mode, fs::perms(0700));
  original.erase(".");
  copy.erase(".");
  EXPECT_EQ(original, copy);
  // The link was copied as a link, not as the directory it names.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "backup/lib-link"));
}

TEST(HelperTree, CopyIntoItselfSkipsTheDestination) {
  test_support::TempDir dir;
  auto install = dir.path() / "install";
  make_install_tree(install);
  fs::create_directories(install / "nested");
  auto before = snapshot(install);
  std::error_code ec;
  copy_dir_recursive(install, install / "nested/backup", ec);
  ASSERT_FALSE(ec) << ec.message();
  auto copied = snapshot(install / "nested/backup");
  copied.erase(".");
  before.erase(".");
  EXPECT_EQ(copied, before);
}

TEST(HelperTree, SpecialFilesFailTheCopy) {
  test_support::TempDir dir;
  write_file(dir.path() / "src/a", "a");
  ASSERT_EQ(::mkfifo((dir.path() / "src/pipe").c_str(), 0600), 0);
  std::error_code ec;
  copy_dir_recursive(dir.path() / "src", dir.path() / "dst", ec);
  EXPECT_TRUE(ec);
  copy_dir_recursive(dir.path() / "absent", dir.path() / "dst2", ec);
  EXPECT_TRUE(ec);
}

TEST(HelperTree, SizeCountsFilesAndNeverFollowsLinks) {
  test_support::TempDir dir;
  write_file(dir.path() / "one", "12345");
  fs::create_directories(dir.path() / "empty");
  make_install_tree(dir.path() / "tree");
  // A link back to the top would loop forever if it were followed.
  fs::create_symlink("..", dir.path() / "tree/lib/up");
  std::error_code ec;
  struct Row {
    fs::path path;
    std::uint64_t bytes;
    bool fails;
  } rows[] = {
      {dir.path() / "one", 5, false},
      {dir.path() / "empty", 0, false},
      {dir.path() / "tree", 10 + 3 + 4, false},
      {dir.path() / "absent", 0, true},
  };
  for (const auto& row : rows) {
    auto bytes = directory_size_bytes(row.path, ec);
    EXPECT_EQ(bool(ec), row.fails) << row.path;
    if (!row.fails) {
      EXPECT_EQ(bytes, row.bytes) << row.path;
    }
  }
}

TEST(HelperTree, PrefixByWholeComponents) {
  struct Row {
    fs::path path, prefix;
    bool inside;
  } rows[] = {
      {"/opt/app/staging", "/opt/app", true},
      {"/opt/app", "/opt/app", true},
      {"/opt/app/", "/opt/app", true},
      {"/opt/app", "/opt/app/", true},
      {"/opt/apple/staging", "/opt/app", false},
      {"/opt", "/opt/app", false},
      {"/var/lib/u/staging", "/opt/app", false},
  };
  for (const auto& row : rows) EXPECT_EQ(starts_with_components(row.path, row.prefix), row.inside) << row.path;
}
