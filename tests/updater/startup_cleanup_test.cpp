/*
 * Checks what start-up removes from the update directories and what it must leave, then the
 * delayed exit of the process. The sweeps of staging, old downloads and logs go by modification
 * time, so the tests create entries, backdate them with `age_entry` and then run the sweep;
 * partial downloads go by name instead. Links get special care, since a sweep that followed one
 * would delete files elsewhere.
 */
#include "updater/startup_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "updater/download/cleanup.hpp"
#include "updater/terminate.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::write_file;

// Dates an entry (a link itself, not its target) `age` before now; a
// negative age dates it in the future.
void age_entry(const fs::path& p, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec times[2];
  // `utimensat` takes access time first and modification time second; both get the same value,
  // split into whole seconds and the remaining nanoseconds.
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(StartupCleanup, StagingKeepsWhatAHelperRunMayStillUse) {
  test_support::TempDir tmp;
  const fs::path staging = tmp.path() / "staging";
  write_file(tmp.path() / "outside.txt", "target");
  struct Entry {
    const char* name;
    std::chrono::seconds age;
    bool stays;
  };
  // 34 and 36 minutes bracket the age limit from both sides. An entry dated in the future has a
  // negative age and must count as young, not wrap round to a huge one.
  const Entry entries[] = {
      {"helper-old", 36min, false}, {"helper-young", 34min, true}, {"from-the-future", -1s, true},
      {"dir-old", 2h, false},       {"link-old", 2h, false},
  };
  for (const auto& e : entries) {
    const fs::path p = staging / e.name;
    if (std::string(e.name).starts_with("dir"))
      write_file(p / "inner" / "x", "x");
    else if (std::string(e.name).starts_with("link")) {
      fs::create_directories(staging);
      fs::create_symlink(tmp.path() / "outside.txt", p);
    } else
      write_file(p, "x");
    // Dating comes last, because creating `inner` inside a directory would set that directory's
    // modification time back to now.
    age_entry(p, e.age);
  }
  ASSERT_TRUE(updater::cleanup::sweep_staging(staging).ok());
  for (const auto& e : entries) {
    // `symlink_status` looks at the link itself; plain `exists` on the path would answer for the
    // target.
    EXPECT_EQ(fs::exists(fs::symlink_status(staging / e.name)), e.stays) << e.name;
  }
  EXPECT_EQ(test_support::read_file(tmp.path() / "outside.txt"), "target")
      << "a link is removed, never its target";
  EXPECT_TRUE(updater::cleanup::sweep_staging(tmp.path() / "missing").ok());
}

TEST(StartupCleanup, DownloadsOlderThanThreeDaysGoExceptTheRecordedPackage) {
  test_support::TempDir tmp;
  const fs::path downloads = tmp.path() / "downloads";
  write_file(downloads / "1.3.0" / "pkg.exe", "p");
  write_file(downloads / "1.2.9" / "pkg.exe", "p");
  write_file(downloads / "1.2.8" / "pkg.exe", "p");
  age_entry(downloads / "1.3.0", 400h);
  // Three days are 259200 seconds: an entry of exactly that age goes, and one a second younger
  // stays. That leaves the sweep below less than a second to run before 1.2.8 crosses the limit
  // too.
  age_entry(downloads / "1.2.9", 259200s);
  age_entry(downloads / "1.2.8", 259199s);
  // The second argument names the directory to spare: 1.3.0 is 400 hours old, far past the limit,
  // and still stays.
  ASSERT_TRUE(updater::cleanup::sweep_old_downloads(downloads, downloads / "1.3.0").ok());
  EXPECT_TRUE(fs::exists(downloads / "1.3.0" / "pkg.exe"));
  EXPECT_FALSE(fs::exists(downloads / "1.2.9"));
  EXPECT_TRUE(fs::exists(downloads / "1.2.8"));
}

TEST(StartupCleanup, LogsKeepTheTwentyNewest) {
  for (int files : {20, 21, 25}) {
    SCOPED_TRACE(files);
    test_support::TempDir tmp;
    const fs::path logs = tmp.path() / "logs";
    fs::create_directories(logs / "old-dir");
    age_entry(logs / "old-dir", 1000h);
    for (int i = 0; i < files; ++i) {
      const fs::path p = logs / ("helper-" + std::to_string(i) + ".log");
      write_file(p, "log");
      // File `i` is `i + 1` hours old, so lower numbers are newer. With 25 files, 0 to 19 stay and
      // 20 to 24 go; with 20, none goes.
      age_entry(p, std::chrono::hours(i + 1));
    }
    ASSERT_TRUE(updater::cleanup::rotate_logs(logs).ok());
    // The directory counts towards the twenty kept but is never removed.
    EXPECT_TRUE(fs::exists(logs / "old-dir"));
    for (int i = 0; i < files; ++i) {
      EXPECT_EQ(fs::exists(logs / ("helper-" + std::to_string(i) + ".log")), i < 20) << i;
    }
  }
}

TEST(StartupCleanup, PartialDownloadsGoAtAnyDepth) {
  test_support::TempDir tmp;
  const fs::path downloads = tmp.path() / "downloads";
  struct Entry {
    const char* path;
    bool stays;
  };
  // The match is on the exact, case-sensitive extension. `.PART` differs in case, `pkg.part.bak`
  // has the extension `.bak`, and a file named just `.part` has no extension by the rules of
  // `std::filesystem`.
  const Entry entries[] = {
      {"1.3.0/pkg.exe.part", false}, {"1.3.0/deep/more/x.part", false},
      {"1.3.0/pkg.exe", true},       {"1.3.0/pkg.PART", true},
      {"1.3.0/.part", true},         {"1.3.0/pkg.part.bak", true},
  };
  for (const auto& e : entries) write_file(downloads / e.path, "x");
  fs::create_directories(downloads / "empty");
  ASSERT_TRUE(updater::download::cleanup_partial_downloads_in_dir(downloads).ok());
  for (const auto& e : entries) EXPECT_EQ(fs::exists(downloads / e.path), e.stays) << e.path;
  EXPECT_TRUE(fs::exists(downloads / "empty"));
  EXPECT_TRUE(updater::download::cleanup_partial_downloads_in_dir(tmp.path() / "missing").ok());
}

TEST(StartupCleanup, PartialDownloadsAreNeverRemovedThroughALink) {
  test_support::TempDir tmp;
  write_file(tmp.path() / "elsewhere" / "keep.part", "x");
  fs::create_directories(tmp.path() / "updates" / "downloads");
  // Two ways to reach the outside file: a link found during the walk, and, on the next line, a
  // link given as the starting directory itself.
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "updates" / "downloads" / "linked");
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "updates" / "linked-downloads");
  ASSERT_TRUE(updater::download::cleanup_partial_downloads_in_dir(tmp.path() / "updates" / "downloads").ok());
  ASSERT_TRUE(
      updater::download::cleanup_partial_downloads_in_dir(tmp.path() / "updates" / "linked-downloads").ok());
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "keep.part"));
}

TEST(StartupCleanup, AnUnlistableDownloadsDirectoryIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists any directory";
  test_support::TempDir tmp;
  const fs::path downloads = tmp.path() / "downloads";
  fs::create_directories(downloads);
  fs::permissions(downloads, fs::perms::none);
  auto swept = updater::download::cleanup_partial_downloads_in_dir(downloads);
  // Access is given back before the assertions, since a failed ASSERT returns at once and would
  // leave the directory locked.
  fs::permissions(downloads, fs::perms::owner_all);
  ASSERT_FALSE(swept.ok());
  EXPECT_EQ(swept.error().code, "io");
}

TEST(Terminate, EndsTheProcessWithZeroAfterHalfASecond) {
  const auto start = std::chrono::steady_clock::now();
  // The statement runs in a child process. The text on stderr proves it was still alive at 400 ms,
  // and exit code 0 can only come from the scheduled exit, as the fallback after ten more seconds
  // ends with 3.
  EXPECT_EXIT(
      {
        updater::schedule_force_terminate_self();
        std::this_thread::sleep_for(400ms);
        std::fprintf(stderr, "still running at 400 ms\n");
        std::this_thread::sleep_for(10s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "still running at 400 ms");
  // The parent waits for the child, so this span covers the child's whole life and gives the lower
  // bound.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
