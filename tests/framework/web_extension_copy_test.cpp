#include "framework/web_extension_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Any 64 digits will do here: the name is taken from them, the bytes are
// compared as they are.
constexpr std::string_view kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kBytes = "\177ELF the extension's bytes";
const framework::ExtensionFile kFile{kBytes, kHash};
const std::string kName = "web-extension-0123456789abcdef.so";

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

ino_t inode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WebExtensionCopy, TheFileIsNamedByItsHash) {
  EXPECT_EQ(framework::web_extension_file_name(kHash), kName);
}

TEST(WebExtensionCopy, LivesUnderTheRuntimeDirectoryElseTheCache) {
  const struct {
    const char* runtime;
    const char* dir;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/app.id/web-extension"},
      {nullptr, "/home/u/.cache/app.id/web-extension"},
      {"", "/home/u/.cache/app.id/web-extension"},
      {"relative", "/home/u/.cache/app.id/web-extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(framework::web_extension_directory(c.runtime, "/home/u/.cache", "app.id"), fs::path(c.dir));
  }
}

// What is in the directory before the start, and what the start must make of it.
TEST(WebExtensionCopy, PlacesOneCheckedCopyWhereOnlyThisUserCanWrite) {
  const struct {
    const char* name;
    std::function<void(const fs::path& dir)> before;
  } cases[] = {
      {"nothing there yet, not even the parent", [](const fs::path&) {}},
      {"an empty directory of ours", [](const fs::path& dir) { fs::create_directories(dir); }},
      {"a damaged copy under the right name",
       [](const fs::path& dir) { write_file(dir / kName, "\177ELF the extension's byte"); }},
      {"copies of earlier versions and a half-written one",
       [](const fs::path& dir) {
         write_file(dir / "web-extension-fedcba9876543210.so", "old");
         write_file(dir / (kName + ".tmp4242"), "half");
       }},
      {"a link under the right name to a good copy elsewhere",
       [](const fs::path& dir) {
         fs::create_directories(dir);
         write_file(dir.parent_path() / "elsewhere.so", std::string(kBytes));
         fs::create_symlink(dir.parent_path() / "elsewhere.so", dir / kName);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir tmp;
    const fs::path dir = tmp.path() / "app.id" / "web-extension";
    c.before(dir);
    if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all);
    if (fs::exists(dir.parent_path())) fs::permissions(dir.parent_path(), fs::perms::owner_all);
    auto placed = framework::place_web_extension(dir, kFile);
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    EXPECT_EQ(placed.value(), dir);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{kName});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / kName)));
    EXPECT_EQ(read_file(dir / kName), kBytes);
    EXPECT_EQ(mode_of(dir) & 077, 0u);
    EXPECT_EQ(mode_of(dir / kName) & 022, 0u);
  }
}

TEST(WebExtensionCopy, AGoodCopyIsKeptAsItIs) {
  test_support::TempDir tmp;
  const fs::path dir = tmp.path() / "app.id" / "web-extension";
  ASSERT_TRUE(framework::place_web_extension(dir, kFile).ok());
  const ino_t first = inode_of(dir / kName);
  ASSERT_TRUE(framework::place_web_extension(dir, kFile).ok());
  EXPECT_EQ(inode_of(dir / kName), first);
}

// Whoever can write where the engine loads from runs code in every page:
// such a place is refused, nothing is written there, and the start goes on
// without the extension.
TEST(WebExtensionCopy, RefusesAPlaceOthersCouldChange) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    bool needs_root;  // to give a directory to another user
    std::function<void(const fs::path& dir)> before;
    const char* says;
  } cases[] = {
      {"a directory others may write to", false,
       [](const fs::path& dir) {
         fs::create_directories(dir);
         fs::permissions(dir, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
       },
       "others may write"},
      {"a parent others may write to", false,
       [](const fs::path& dir) {
         fs::create_directories(dir.parent_path());
         fs::permissions(dir.parent_path(), fs::perms::owner_all | fs::perms::group_write);
       },
       "others may write"},
      {"a directory of another user", true,
       [](const fs::path& dir) {
         fs::create_directories(dir);
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
       },
       "another user"},
      {"a link in place of the directory", false,
       [](const fs::path& dir) {
         fs::create_directories(dir.parent_path() / "real");
         fs::create_symlink(dir.parent_path() / "real", dir);
       },
       "not a directory"},
      {"a file in place of the directory", false, [](const fs::path& dir) { write_file(dir, "x"); },
       "not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    test_support::TempDir tmp;
    const fs::path dir = tmp.path() / "app.id" / "web-extension";
    c.before(dir);
    auto placed = framework::place_web_extension(dir, kFile);
    ASSERT_FALSE(placed.ok());
    EXPECT_NE(placed.error().display().find(c.says), std::string::npos) << placed.error().display();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / kName)));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "real" / kName));
  }
}

TEST(WebExtensionCopy, AWriteThatFailsIsAnErrorAndLeavesNoCopy) {
  const struct {
    const char* name;
    std::string in_the_way;
  } cases[] = {
      {"the temporary file cannot be made", kName + ".tmp" + std::to_string(::getpid())},
      {"the copy cannot be put in place", kName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir tmp;
    const fs::path dir = tmp.path() / "app.id" / "web-extension";
    fs::create_directories(dir / c.in_the_way / "inside");
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(dir.parent_path(), fs::perms::owner_all);
    auto placed = framework::place_web_extension(dir, kFile);
    ASSERT_FALSE(placed.ok());
    EXPECT_FALSE(fs::is_regular_file(dir / kName));
  }
}

}  // namespace
