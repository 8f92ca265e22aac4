/*
 * Checks two sides of serving local files by URL: which paths a ScopeSet lets through, and how a
 * request path becomes a file path and back. The scope tests build real files and symlinks in a
 * temporary directory, because the expected answers depend on where a path leads on disk. The
 * request path test works on strings alone.
 */
#include "framework/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The unnamed stream closes at the end of its statement, so the one-byte file is complete on
// return.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(AssetScope, DecisionsFollowTheAllowedEntries) {
  test_support::TempDir tmp;
  const fs::path data = tmp.path() / "data", home = tmp.path() / "home";
  touch(data / "images" / "note-1" / "a.png");
  touch(data / "backgrounds" / "bg-1.png");
  touch(data / "notes" / "n.md");
  touch(home / "secret.png");
  touch(home / "dropped" / "one.png");
  touch(home / "dropped" / "deeper" / "two.png");
  touch(home / "picked.png");
  // The two links point opposite ways: link-out.png sits in an allowed directory but leads to a
  // refused file, link-in.png leads to an allowed one. The target decides.
  fs::create_symlink(home / "secret.png", data / "images" / "note-1" / "link-out.png");
  fs::create_symlink(data / "images" / "note-1" / "a.png", data / "backgrounds" / "link-in.png");

  framework::ScopeSet scope;
  EXPECT_FALSE(scope.allows(data / "images" / "note-1" / "a.png"));  // starts empty

  scope.allow_directory(data / "images", true);
  scope.allow_directory(data / "backgrounds", true);
  // With false only direct children count: one.png passes, deeper/two.png does not.
  scope.allow_directory(home / "dropped", false);
  scope.allow_file(home / "picked.png");
  scope.allow_directory(data / "later", true);  // does not exist yet

  // Near misses matter here: images-extra.png and picked.png.bak merely begin with an allowed
  // name, and the images directory itself is refused although files below it pass.
  struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {data / "images" / "note-1" / "a.png", true},
      {data / "backgrounds" / "bg-1.png", true},
      {data / "backgrounds" / "link-in.png", true},
      {data / "images" / "note-1" / "link-out.png", false},
      {data / "images" / "note-1" / ".." / ".." / "notes" / "n.md", false},
      {data / "images", false},
      {data / "images" / "note-1" / "missing.png", false},
      {data / "notes" / "n.md", false},
      {home / "secret.png", false},
      {home / "dropped" / "one.png", true},
      {home / "dropped" / "deeper" / "two.png", false},
      {home / "picked.png", true},
      {home / "picked.png.bak", false},
      {tmp.path() / "data" / "images-extra.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;

  // The entry was added before its directory existed and must still take effect now.
  touch(data / "later" / "x.png");
  EXPECT_TRUE(scope.allows(data / "later" / "x.png"));
}

TEST(AssetScope, AllowedDirectoryReplacedBySymlinkOutIsResolvedAtCheck) {
  test_support::TempDir tmp;
  touch(tmp.path() / "home" / "secret.png");
  framework::ScopeSet scope;
  // Allowed while the path is still absent, so the link created below can only be noticed when
  // allows runs.
  scope.allow_directory(tmp.path() / "data" / "images", true);
  fs::create_directories(tmp.path() / "data");
  fs::create_directory_symlink(tmp.path() / "home", tmp.path() / "data" / "images");
  // The entry itself now resolves to home: what lies in it is what is allowed,
  // but nothing outside the resolved entry.
  EXPECT_FALSE(scope.allows(tmp.path() / "home" / ".." / "home"));
}

// One leading slash is dropped before decoding, so "//home/u/a.png" gives "/home/u/a.png", while
// "/home.png" leaves the relative "home.png" and is refused.
TEST(AssetScope, RequestPathsAreDecodedOnceAndMustBeAbsoluteWithoutClimbing) {
  struct {
    const char* uri_path;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"/%2Fhome%2Fu%2Fimages%2Fa%20b.png", "/home/u/images/a b.png"},
      {"/%2Fhome%2Fu%2Fa.png?t=1", "/home/u/a.png"},
      {"//home/u/a.png", "/home/u/a.png"},
      {"/%2Fhome%2Fu%2F..%2F..%2Fetc%2Fpasswd", nullptr},
      {"/%2Fhome%2F%2E%2E%2Fetc", nullptr},
      {"/%252Fhome%252Fa.png", nullptr},  // decoded once: "%2Fhome..." is not absolute
      {"/home.png", nullptr},
      {"/", nullptr},
  };
  for (const auto& c : cases) {
    auto p = framework::asset_request_path(c.uri_path);
    if (c.path) {
      // ASSERT ends the test here on a refusal, so the next line never dereferences an empty
      // result.
      ASSERT_TRUE(p) << c.uri_path;
      EXPECT_EQ(p->string(), c.path);
    } else {
      EXPECT_FALSE(p) << c.uri_path;
    }
  }
  // Slashes inside the path are escaped too, the form the first case above decodes.
  EXPECT_EQ(framework::asset_url_for("/home/u/a b.png"), "asset://localhost/%2Fhome%2Fu%2Fa%20b.png");
}

}  // namespace
