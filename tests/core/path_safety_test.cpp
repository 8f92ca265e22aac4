/*
 * Checks the two guards for paths: whether a name is a single plain component, and whether a path
 * lies strictly below a directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"
#include "core/path_safety.hpp"

namespace fs = std::filesystem;

TEST(PathSafety, NormalComponents) {
  struct Row { std::string name; bool ok; };
  // Dots matter only when they are the whole name, so "..a" passes. The row with a NUL gives its
  // length, since the literal alone would end at "a".
  const Row rows[] = {
      {"note", true}, {"工作", true}, {"a b", true}, {"..a", true}, {".hidden", true},
      {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false},
      {std::string("a\0b", 3), false}, {"/", false},
  };
  for (const auto& row : rows) EXPECT_EQ(core::is_normal_component(row.name), row.ok) << row.name;
}

TEST(PathSafety, ProperDescendants) {
  test_support::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  fs::create_directories(data / "notes");
  fs::create_directories(tmp.path() / "outside");
  // A path through this link starts with the data directory in its text but leads outside, so it
  // must be refused.
  fs::create_directory_symlink(tmp.path() / "outside", data / "link-out");

  struct Row { fs::path p; bool inside; };
  // The target need not exist yet. The directory itself does not count as inside, and
  // "data-sibling" would fool a plain comparison of prefixes.
  const Row rows[] = {
      {data / "notes", true},
      {data / "notes" / "not-yet" / "x.md", true},
      {data, false},
      {data / ".", false},
      {data / "notes" / ".." / "..", false},
      {data / "link-out" / "x", false},
      {tmp.path() / "outside", false},
      {tmp.path() / "data-sibling", false},
  };
  for (const auto& row : rows) EXPECT_EQ(core::is_proper_descendant(data, row.p), row.inside) << row.p;
}
