#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "updater/paths.hpp"
#include "updater/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using updater::UpdatePaths;

// Sets or clears one variable for the test's length.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UpdatesDir, FollowsTheConfigurationDirectory) {
  test_support::TempDir tmp;
  EnvVar config("TAMSEL_QUIREPAD_CONFIG_DIR", tmp.path().c_str());
  EXPECT_EQ(updater::default_updates_dir(), tmp.path() / "updates");
}

TEST(UpdatesDir, EnsureDirsCreatesTheTreeAndKeepsWhatIsThere) {
  test_support::TempDir tmp;
  const UpdatePaths paths{tmp.path() / "a" / "updates"};
  ASSERT_TRUE(paths.ensure_dirs().ok());
  for (const char* sub : {"logs", "downloads", "staging"}) EXPECT_TRUE(fs::is_directory(paths.root / sub)) << sub;
  test_support::write_file(paths.downloads_dir() / "v1" / "pkg.dmg", "x");
  ASSERT_TRUE(paths.ensure_dirs().ok());
  EXPECT_EQ(test_support::read_file(paths.downloads_dir() / "v1" / "pkg.dmg"), "x");

  // A file where a directory belongs is the first failure.
  const UpdatePaths blocked{tmp.path() / "b"};
  test_support::write_file(blocked.root / "logs", "not a directory");
  auto status = blocked.ensure_dirs();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "io");
  EXPECT_FALSE(fs::exists(blocked.downloads_dir()));
}

TEST(Sha256, FileDigests) {
  test_support::TempDir tmp;
  struct Row { std::string bytes; const char* hex; };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Many reads' worth, not a multiple of the buffer.
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    const fs::path file = tmp.path() / "pkg";
    test_support::write_file(file, row.bytes);
    auto digest = updater::sha256_hex(file);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, row.hex);
    updater::Sha256 pieces;
    for (std::size_t i = 0; i < row.bytes.size(); i += 777) pieces.update(std::string_view(row.bytes).substr(i, 777));
    EXPECT_EQ(pieces.finish_hex(), row.hex);
  }
}

TEST(Sha256, OnlyRegularFilesAreRead) {
  test_support::TempDir tmp;
  auto missing = updater::sha256_hex(tmp.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "io");
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos);

  // Neither may block or run forever.
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& odd : {fifo, fs::path("/dev/zero"), tmp.path()}) {
    auto digest = updater::sha256_hex(odd);
    ASSERT_FALSE(digest.ok()) << odd;
    EXPECT_EQ(digest.error().code, "io");
  }
}

TEST(Sha256, DigestsCompareWithoutCase) {
  EXPECT_TRUE(updater::sha256_equal("ABCdef01", "abcDEF01"));
  EXPECT_FALSE(updater::sha256_equal("abcdef01", "abcdef02"));
}

}  // namespace
