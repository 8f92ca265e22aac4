/*
 * Tests the state file through loading, saving and start-up recovery. A load puts in the running
 * version and fails a record whose package has vanished; recovery goes further and settles work
 * that was cut off, choosing between a clean idle record, a retried install and a new download by
 * comparing versions and checking the package. Most tests store a record, call one operation and
 * then compare the returned record with the one on disk, as the two must agree. The rest cover
 * moved-aside files, paths leading out of the downloads directory, and the lock file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "moved_aside.hpp"
#include "json_io/atomic.hpp"
#include "updater/sha256.hpp"
#include "updater/state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace updater;
using test_support::read_file;
using test_support::write_file;

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(paths.ensure_dirs().ok()); }

  void store(const UpdateStateDto& s) { ASSERT_TRUE(state::save(paths, s).ok()); }
  UpdateStateDto stored() { return read_update_state(read_file(paths.state_path())).value(); }

  // A package of its own directory inside downloads.
  fs::path package(const std::string& bytes, const std::string& dir = "1.3.0") {
    // The same name and default directory as the asset path in the recovery table, so a file
    // written here is the one the record points to.
    const fs::path p = paths.downloads_dir() / dir / "Q_1.3.0_x64-setup.exe";
    write_file(p, bytes);
    return p;
  }

  std::vector<std::string> corrupt_copies() { return updater_test::corrupt_copies(paths.root, "state"); }

  test_support::TempDir tmp;
  // One level below the temporary root, which leaves room beside it for files that recovery must
  // not touch.
  UpdatePaths paths{tmp.path() / "updates"};
};

TEST_F(StateFile, MissingFileIsCreatedFresh) {
  auto loaded = state::load_with_current_version(paths, "1.2.0");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, UpdateStateDto::fresh("1.2.0"));
  // The new file must hold the returned record as indented JSON plus one newline.
  EXPECT_EQ(read_file(paths.state_path()), json_io::to_pretty_json(loaded->to_json()) + "\n");
  EXPECT_FALSE(fs::exists(paths.root / "state.lock"));
}

TEST_F(StateFile, UnreadableContentIsMovedAsideAndReplaced) {
  const std::string bad_utf8 = std::string(R"({"status":"idle","currentVersion":")") + "\xff\xfe" +
                               R"(","channel":"stable"})";
  // Three kinds of bad content: JSON that breaks off, bytes that are not UTF-8 inside otherwise
  // whole JSON, and valid JSON that is no valid state record.
  for (const std::string& content : {std::string("{"), bad_utf8, std::string(R"({"status":"Idle"})")}) {
    // Drops the copy from the previous round, so the single copy found below belongs to this
    // content.
    for (const auto& name : corrupt_copies()) fs::remove(paths.root / name);
    write_file(paths.state_path(), content);
    auto loaded = state::load_with_current_version(paths, "1.2.0");
    ASSERT_TRUE(loaded.ok()) << content;
    EXPECT_EQ(loaded->status, UpdateStatus::Failed);
    EXPECT_EQ(loaded->last_error, UpdateErrorDto::recoverable("updateStateCorrupted",
                                                              "更新状态文件已损坏，已重置为空闲状态", "retry"));
    EXPECT_TRUE(loaded->checked_at);
    // The replacement is also written to disk, so the next load finds a readable file with the
    // same error in it.
    EXPECT_EQ(stored(), *loaded);
    const auto copies = corrupt_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(state\.corrupt-\d{14}\.json)"))) << copies[0];
    EXPECT_EQ(read_file(paths.root / copies[0]), content);
  }
}

TEST_F(StateFile, AStateFileThatCannotBeReadIsAnErrorAndStays) {
  // A directory in the file's place makes the read itself fail. Such a failure says nothing about
  // the content, so the entry is neither moved aside nor replaced, and the lock is still released.
  fs::create_directories(paths.state_path());
  auto loaded = state::load_with_current_version(paths, "1.2.0");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().code, "io");
  EXPECT_TRUE(fs::is_directory(paths.state_path()));
  EXPECT_TRUE(corrupt_copies().empty());
  EXPECT_FALSE(fs::exists(paths.root / "state.lock"));
}

TEST_F(StateFile, LoadTakesTheRunningVersionAndMarksVanishedPackages) {
  struct Row { UpdateStatus status; bool package_exists; UpdateStatus after; };
  // Downloaded, Installing and InstallScheduled rely on a package on disk and fail without it.
  // Available comes before any download, so its missing file is no fault.
  const Row rows[] = {
      {UpdateStatus::Downloaded, false, UpdateStatus::Failed},
      {UpdateStatus::Installing, false, UpdateStatus::Failed},
      {UpdateStatus::InstallScheduled, false, UpdateStatus::Failed},
      {UpdateStatus::Available, false, UpdateStatus::Available},
      {UpdateStatus::Downloaded, true, UpdateStatus::Downloaded},
  };
  for (const auto& row : rows) {
    UpdateStateDto s = UpdateStateDto::fresh("1.0.0");
    s.status = row.status;
    s.asset_path = (paths.downloads_dir() / "1.3.0" / "pkg.exe").string();
    fs::remove_all(paths.downloads_dir() / "1.3.0");
    if (row.package_exists) write_file(*s.asset_path, "x");
    store(s);
    auto loaded = state::load_with_current_version(paths, "1.1.0");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->current_version, "1.1.0");
    EXPECT_EQ(loaded->status, row.after);
    // The path is kept even when the file is gone; only the status and the error report the loss.
    EXPECT_EQ(loaded->asset_path, s.asset_path);
    if (row.after == UpdateStatus::Failed) {
      EXPECT_EQ(loaded->last_error->code, "updateInstallAssetMissing");
      EXPECT_EQ(loaded->last_error->action, "retryDownload");
    } else {
      EXPECT_FALSE(loaded->last_error);
    }
    EXPECT_EQ(stored(), *loaded);
  }
}

TEST_F(StateFile, NormalisedSaveKeepsTheCallersRecord) {
  UpdateStateDto s = UpdateStateDto::fresh("1.0.0");
  s.status = UpdateStatus::Downloaded;
  s.asset_path = (paths.downloads_dir() / "gone" / "pkg.exe").string();
  // Normalising works on a copy. The file gets Failed and 1.2.0, while `s` keeps Downloaded and
  // 1.0.0.
  ASSERT_TRUE(state::save_with_current_version(paths, s, "1.2.0").ok());
  EXPECT_EQ(s.status, UpdateStatus::Downloaded);
  EXPECT_EQ(stored().status, UpdateStatus::Failed);
  EXPECT_EQ(stored().current_version, "1.2.0");
  // A plain save writes the record as it stands.
  ASSERT_TRUE(state::save(paths, s).ok());
  EXPECT_EQ(stored(), s);
}

TEST(StateVersions, InstalledVersionRule) {
  struct Row { const char* running; const char* latest; bool equal; };
  // White space is trimmed on the latest version, and a leading `v` or `V` is dropped only from a
  // full three-part version, so `v1.2` does not equal `1.2`. Build metadata counts: 1.2.0 and
  // 1.2.0+7 differ. Text that is no version, such as `nightly`, must be equal after trimming.
  const Row rows[] = {
      {"1.2.0", "V1.2.0", true},  {"1.2.0", " v1.2.0\n", true}, {"1.2.0", "1.2.0+7", false},
      {"1.2.0+7", "1.2.0+7", true}, {"1.2.0", "1.2.1", false},  {"1.2.0-rc.1", "1.2.0", false},
      {"nightly", "nightly", true}, {"nightly", " nightly ", true}, {"1.2", "v1.2", false},
      {"1.2", "1.2", true},
  };
  for (const auto& row : rows) EXPECT_EQ(state::versions_match(row.running, row.latest), row.equal) << row.latest;
}

// Start-up recovery: each row is a record found in "state.json" and what
// recovery must leave there.
TEST_F(StateFile, RecoveryTable) {
  const std::string bytes = "package bytes";
  // The reference file lies outside the downloads directory, which is wiped for every row, and
  // gives the true digest of the bytes that `package` writes.
  const std::string sha = *sha256_hex([&] {
    const fs::path p = tmp.path() / "ref";
    write_file(p, bytes);
    return p;
  }());
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // `size` and `sha256` are what the record claims, `package` says whether the file is really
  // there, and the fields from `after` on are the expected outcome.
  struct Row {
    const char* name;
    UpdateStatus status;
    std::optional<std::string> latest;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    bool package;
    UpdateStatus after;
    const char* code;     // "" for none
    const char* action;   // "" for none
    const char* message;  // "" for any
  };
  // For an interrupted install, a missing package decides first, even when the version matches.
  // Next, a latest version equal to the running 1.2.0 means success. Otherwise the package is
  // checked: the content has 13 bytes, so a recorded 14 fails, as does a wrong or 63-digit digest,
  // or having neither size nor digest. A failed check asks for a new download. A package that
  // passes is offered for another install, with a version mismatch for Installing and an
  // interruption for InstallScheduled.
  const Row rows[] = {
      {"checking", UpdateStatus::Checking, std::nullopt, std::nullopt, std::nullopt, false, UpdateStatus::Idle,
       "updateCheckInterrupted", "retry", "上次检查更新被中断，已恢复为空闲状态"},
      {"downloading", UpdateStatus::Downloading, "1.3.0", std::nullopt, std::nullopt, false, UpdateStatus::Failed,
       "updateDownloadInterrupted", "retryDownload", "上次下载被中断，已清理为可重试状态"},
      {"installed", UpdateStatus::Installing, "V1.2.0", bytes.size(), sha, true, UpdateStatus::Idle, "", "", ""},
      {"old version, upper-case digest", UpdateStatus::Installing, "1.3.0", bytes.size(), upper, true,
       UpdateStatus::Failed, "updateInstallVersionMismatch", "retryInstall",
       "安装后重新打开的仍是旧版本，可直接重试安装"},
      {"no latest version", UpdateStatus::Installing, std::nullopt, bytes.size(), std::nullopt, true,
       UpdateStatus::Failed, "updateInstallVersionMismatch", "retryInstall", ""},
      {"digest of 63 digits", UpdateStatus::Installing, "1.3.0", std::nullopt, sha.substr(1), true,
       UpdateStatus::Failed, "updateInstallInterrupted", "retryDownload",
       "上次安装未完成，安装包已失效，请重新下载更新包"},
      {"wrong size", UpdateStatus::Installing, "1.3.0", bytes.size() + 1, sha, true, UpdateStatus::Failed,
       "updateInstallInterrupted", "retryDownload", ""},
      {"wrong digest", UpdateStatus::InstallScheduled, "1.3.0", std::nullopt, std::string(64, '0'), true,
       UpdateStatus::Failed, "updateInstallInterrupted", "retryDownload", ""},
      {"scheduled, size only", UpdateStatus::InstallScheduled, "1.3.0", bytes.size(), std::nullopt, true,
       UpdateStatus::Failed, "updateInstallInterrupted", "retryInstall", "上次安装未完成，可直接重试安装"},
      {"scheduled, nothing to check", UpdateStatus::InstallScheduled, "1.3.0", std::nullopt, std::nullopt, true,
       UpdateStatus::Failed, "updateInstallInterrupted", "retryDownload", ""},
      {"installed, package gone", UpdateStatus::Installing, "1.2.0", bytes.size(), sha, false, UpdateStatus::Failed,
       "updateInstallAssetMissing", "retryDownload", ""},
      {"downloaded stays", UpdateStatus::Downloaded, "1.3.0", bytes.size(), sha, true, UpdateStatus::Downloaded, "",
       "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this wipe, a package from an earlier row would satisfy a row that expects none.
    fs::remove_all(paths.downloads_dir());
    fs::create_directories(paths.downloads_dir());
    UpdateStateDto s = UpdateStateDto::fresh("1.0.0");
    s.status = row.status;
    s.channel = UpdateChannel::Beta;
    s.latest_version = row.latest;
    s.asset_path = (paths.downloads_dir() / "1.3.0" / "Q_1.3.0_x64-setup.exe").string();
    s.asset_name = "Q_1.3.0_x64-setup.exe";
    s.asset_size = row.size;
    s.asset_sha256 = row.sha256;
    // Set for every row, even where no install was under way, so the checks below can tell which
    // outcomes clear it.
    s.install_scheduled_at = core::now_utc();
    if (row.package) package(bytes);
    store(s);

    auto r = state::recover_with_current_version(paths, "1.2.0");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status, row.after);
    EXPECT_EQ(r->current_version, "1.2.0");
    EXPECT_EQ(r->last_error ? r->last_error->code : "", row.code);
    EXPECT_EQ(r->last_error && r->last_error->action ? *r->last_error->action : "", row.action);
    if (*row.message) {
      EXPECT_EQ(r->last_error->message, row.message);
    }
    EXPECT_EQ(stored(), *r);
    // The channel survives in every row, including the one that starts a new record.
    EXPECT_EQ(r->channel, UpdateChannel::Beta);
    if (std::string(row.name) == "installed") {
      // A new record: nothing of the installation is left, nor its package.
      EXPECT_FALSE(r->asset_path || r->latest_version || r->install_scheduled_at);
      EXPECT_TRUE(r->checked_at);
      EXPECT_FALSE(fs::exists(paths.downloads_dir() / "1.3.0"));
      EXPECT_TRUE(fs::exists(paths.downloads_dir()));
    } else if (std::string(row.code).rfind("updateInstallI", 0) == 0 ||
               std::string(row.code) == "updateInstallVersionMismatch") {
      // The schedule is over, but path and package stay, even where the package failed its check
      // and a new download is advised.
      EXPECT_FALSE(r->install_scheduled_at);
      EXPECT_EQ(r->asset_path, s.asset_path);
      EXPECT_EQ(fs::exists(*s.asset_path), row.package);
    } else {
      // Reached by the checking, downloading, downloaded and missing-package rows. The prefix test
      // above ends in a capital I, so `updateInstallAssetMissing` does not match it and lands
      // here, with its scheduled time untouched.
      EXPECT_EQ(r->install_scheduled_at, s.install_scheduled_at);
    }
  }
}

// A state file may name anything; recovery must neither hang on it nor
// remove anything outside the downloads directory.
TEST_F(StateFile, HostileAssetPaths) {
  const fs::path outside = tmp.path() / "outside";
  write_file(outside / "keep.txt", "keep");
  const fs::path fifo = paths.downloads_dir() / "1.3.0" / "fifo";
  fs::create_directories(fifo.parent_path());
  // Opening a FIFO for reading blocks until a writer appears, and `/dev/zero` never ends. Both
  // report a size of 0, which the rows record, so a size comparison alone would let them through
  // to hashing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory_symlink(outside, paths.downloads_dir() / "link");

  struct Row { std::string asset; std::string latest; std::optional<std::uint64_t> size; };
  // The 1.2.0 rows equal the running version and so take the path that removes the package's
  // directory. They reach outside directly, through a link and through `..`. The last one lies
  // straight in the downloads directory, whose removal would take every other download with it.
  const Row rows[] = {
      {fifo.string(), "1.3.0", 0},
      {"/dev/zero", "1.3.0", 0},
      {(outside / "keep.txt").string(), "1.3.0", 4},
      // Installed: the package directory would go, but it lies outside.
      {(outside / "keep.txt").string(), "1.2.0", 4},
      {(paths.downloads_dir() / "link" / "keep.txt").string(), "1.2.0", 4},
      {(paths.downloads_dir() / ".." / ".." / "outside" / "keep.txt").string(), "1.2.0", 4},
      {(paths.downloads_dir() / "pkg.exe").string(), "1.2.0", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.asset);
    UpdateStateDto s = UpdateStateDto::fresh("1.0.0");
    s.status = UpdateStatus::Installing;
    s.latest_version = row.latest;
    s.asset_path = row.asset;
    s.asset_size = row.size;
    // 64 hex digits, so the record is not turned down for the shape of its digest.
    s.asset_sha256 = std::string(64, 'a');
    store(s);
    auto r = state::recover_with_current_version(paths, "1.2.0");
    ASSERT_TRUE(r.ok());
    // `keep` is 4 bytes, the size recorded in the rows that name this file.
    EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(paths.downloads_dir()));
    if (row.latest == "1.3.0") {
      EXPECT_EQ(r->last_error->code, "updateInstallInterrupted");
    }
  }
  EXPECT_TRUE(fs::exists(fifo));
}

TEST_F(StateFile, LockFileIsGoneAfterEveryOperation) {
  UpdateStateDto s = UpdateStateDto::fresh("1.0.0");
  EXPECT_TRUE(state::save(paths, s).ok());
  EXPECT_TRUE(state::load_with_current_version(paths, "1.0.0").ok());
  EXPECT_TRUE(state::recover_with_current_version(paths, "1.0.0").ok());
  // The file has to go first, as a directory cannot be created over it. With the directory in
  // place, load, recovery and save all fail.
  fs::remove(paths.state_path());
  fs::create_directories(paths.state_path());
  EXPECT_FALSE(state::load_with_current_version(paths, "1.0.0").ok());
  EXPECT_FALSE(state::recover_with_current_version(paths, "1.0.0").ok());
  EXPECT_FALSE(state::save(paths, s).ok());
  // Comes after the three failures, so an error return that left the lock behind would be seen
  // here.
  EXPECT_FALSE(fs::exists(paths.root / "state.lock"));
}

}  // namespace
