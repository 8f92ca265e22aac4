/*
 * Exercises the path and file helpers that moving a data folder relies on: comparing and rewriting
 * paths, copying and moving trees, finding Markdown files and reading UTF-8 text. The comparison
 * tests work on spelling alone or on real links in the sandbox, depending on whether the helper
 * consults the disk. The copy, move and search tests build a small tree, run the helper and read
 * the result back, with links added where a careless walk would loop or leave the tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sandbox.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"

namespace sn = services::notes;
using config_test::read_file;
using config_test::write_file;
namespace fs = std::filesystem;

class PathHelpers : public config_test::SandboxTest {};

// Paths are compared component by component, so repeated or trailing separators and an inner "."
// do not matter. A leading "." does, ".." is not resolved and case counts. For prefixes this means
// /a/bc is not under /a/b, though the text begins the same.
TEST_F(PathHelpers, ComponentEqualityAndPrefixes) {
  struct Row {
    fs::path a, b;
    bool equal;
  };
  const Row rows[] = {
      {"/a/b", "/a/b/", true}, {"/a/b", "/a//b", true}, {"/a/b", "/a/./b", true}, {"a/b", "./a/b", false},
      {"/a/b", "/a/b/..", false}, {"/a/b", "/a/B", false}, {"", "", true}, {"/", "//", true},
  };
  for (const Row& row : rows) EXPECT_EQ(sn::paths_equal(row.a, row.b), row.equal) << row.a << " vs " << row.b;

  EXPECT_TRUE(sn::path_starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(sn::path_starts_with("/a/b", "/a/b/"));
  EXPECT_FALSE(sn::path_starts_with("/a/bc", "/a/b"));
  EXPECT_FALSE(sn::path_starts_with("a/b", "/a"));
}

// Only a last component spelled exactly notes is cut off, with or without a trailing slash:
// /x/notes/ gives /x, while /x/Notes stays whole. A bare "notes" leaves an empty path.
TEST_F(PathHelpers, DataDirFromNotesDir) {
  struct Row {
    fs::path in, out;
  };
  const Row rows[] = {
      {"/x/notes", "/x"}, {"/x/notes/", "/x"}, {"/x/Notes", "/x/Notes"}, {"/x/my-notes", "/x/my-notes"},
      {"/notes", "/"},    {"notes", ""},        {"/", "/"},               {"/x/notes/..", "/x/notes/.."},
  };
  for (const Row& row : rows) EXPECT_EQ(sn::data_dir_from_notes_dir(row.in), row.out) << row.in;
}

TEST_F(PathHelpers, CanonicalForCompare) {
  const fs::path real = root() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, root() / "link");
  // The sandbox root may itself be reached through a link, so expected values are built from its
  // resolved form.
  const fs::path canon_root = fs::canonical(root());

  EXPECT_EQ(sn::canonical_for_compare(root() / "link"), canon_root / "real");
  // A directory that does not exist yet compares through its parent, so
  // spellings through a link or with a trailing separator agree.
  EXPECT_EQ(sn::canonical_for_compare(root() / "link" / "new"), canon_root / "real" / "new");
  EXPECT_EQ(sn::canonical_for_compare(root() / "real" / "new/"), canon_root / "real" / "new");
  // Neither it nor its parent exists: unchanged.
  EXPECT_EQ(sn::canonical_for_compare(root() / "none" / "new"), root() / "none" / "new");
  EXPECT_EQ(sn::canonical_for_compare(""), fs::path(""));

  // Windows verbatim prefixes are removed as text; the UNC form needs its two leading backslashes
  // put back to remain a network path.
  EXPECT_EQ(sn::strip_verbatim(R"(\\?\C:\data)"), R"(C:\data)");
  EXPECT_EQ(sn::strip_verbatim(R"(\\?\UNC\server\share)"), R"(\\server\share)");
  EXPECT_EQ(sn::strip_verbatim("/home/u"), "/home/u");
}

// Existing entries are matched through links. When a file is missing the answer rests on the path,
// so g.md equals itself although it was never created, while two different missing names do not
// count as the same.
TEST_F(PathHelpers, SameEntry) {
  write_file(root() / "f.md", "x");
  fs::create_symlink(root() / "f.md", root() / "f-link.md");
  EXPECT_TRUE(sn::paths_refer_to_same_entry(root() / "f.md", root() / "f-link.md"));
  EXPECT_TRUE(sn::paths_refer_to_same_entry(root() / "f.md", root() / "." / "f.md"));
  EXPECT_FALSE(sn::paths_refer_to_same_entry(root() / "f.md", root() / "g.md"));
  EXPECT_FALSE(sn::paths_refer_to_same_entry(root() / "g.md", root() / "h.md"));
  EXPECT_TRUE(sn::paths_refer_to_same_entry(root() / "g.md", root() / "g.md"));
}

TEST_F(PathHelpers, RemapPathPrefix) {
  struct Row {
    std::string stored;
    std::string expected;
  };
  // The match is by whole components, so the doubled slash in /a/b//backgrounds/x.png still maps
  // to /n/backgrounds/x.png. Empty, relative and unrelated paths come back unchanged.
  const Row rows[] = {
      {"", ""},
      {"/a/b/backgrounds/x.png", "/n/backgrounds/x.png"},
      {"/a/b//backgrounds/x.png", "/n/backgrounds/x.png"},
      {"/a/bc/x.png", "/a/bc/x.png"},
      {"/elsewhere/x.png", "/elsewhere/x.png"},
      {"backgrounds/x.png", "backgrounds/x.png"},
  };
  for (const Row& row : rows) EXPECT_EQ(sn::remap_path_prefix(row.stored, "/a/b", "/n"), row.expected) << row.stored;
}

TEST_F(PathHelpers, CopyDirRecursive) {
  const fs::path src = root() / "a";
  write_file(src / "metadata.json", "{}");
  write_file(src / "notes" / "Work" / "x.md", "deep");
  write_file(root() / "outside.txt", "linked");
  fs::create_symlink(root() / "outside.txt", src / "link.txt");
  write_file(root() / "dst" / "metadata.json", "old");

  // The destination already exists: the copy merges into it and overwrites the old metadata.json.
  ASSERT_TRUE(sn::copy_dir_recursive(src, root() / "dst").ok());
  EXPECT_EQ(read_file(root() / "dst" / "metadata.json"), "{}");
  EXPECT_EQ(read_file(root() / "dst" / "notes" / "Work" / "x.md"), "deep");
  // A link is copied as the file it names.
  EXPECT_FALSE(fs::is_symlink(root() / "dst" / "link.txt"));
  EXPECT_EQ(read_file(root() / "dst" / "link.txt"), "linked");

  // Copying a folder into itself would keep finding its own output, so it is refused before the
  // destination is created.
  auto inside = sn::copy_dir_recursive(src, src / "b");
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error().code, "unsafePath");
  EXPECT_EQ(inside.error().message, "目标目录不能位于源目录内部");
  EXPECT_FALSE(fs::exists(src / "b"));
  // The same destination reached through a link would copy itself forever.
  fs::create_directory_symlink(src, root() / "a-link");
  auto through_link = sn::copy_dir_recursive(src, root() / "a-link" / "b");
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().code, "unsafePath");
  // Copying a child to its parent is allowed.
  EXPECT_TRUE(sn::copy_dir_recursive(src / "notes", src).ok());
  EXPECT_EQ(read_file(src / "Work" / "x.md"), "deep");
}

// Links to files are copied, but a link to a directory ends the copy with an error. Here sub/loop
// points back at the source, and following it would never finish.
TEST_F(PathHelpers, CopyStopsAtLinksToDirectoriesInsteadOfLooping) {
  const fs::path src = root() / "a";
  fs::create_directories(src / "sub");
  fs::create_directory_symlink(src, src / "sub" / "loop");
  auto r = sn::copy_dir_recursive(src, root() / "dst");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "io");

  auto missing = sn::copy_dir_recursive(root() / "missing", root() / "dst2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "io");
}

// One call handles a file or a whole folder and creates missing parents of the destination, such
// as b/c.
TEST_F(PathHelpers, MovePath) {
  write_file(root() / "a" / "metadata.json", "{}");
  ASSERT_TRUE(sn::move_path(root() / "a" / "metadata.json", root() / "b" / "c" / "metadata.json").ok());
  EXPECT_EQ(read_file(root() / "b" / "c" / "metadata.json"), "{}");
  EXPECT_FALSE(fs::exists(root() / "a" / "metadata.json"));

  write_file(root() / "a" / "notes" / "x.md", "x");
  ASSERT_TRUE(sn::move_path(root() / "a" / "notes", root() / "n" / "notes").ok());
  EXPECT_EQ(read_file(root() / "n" / "notes" / "x.md"), "x");
  EXPECT_FALSE(fs::exists(root() / "a" / "notes"));

  auto missing = sn::move_path(root() / "nothing", root() / "n" / "nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "io");
}

TEST_F(PathHelpers, MovePathAcrossFileSystemsCopiesAndRemoves) {
  // /dev/shm is a separate file system on most machines; without one the
  // copy branch cannot be reached from here.
  struct stat a {}, b {};
  // Equal device numbers mean both folders share a file system, where a plain rename would do and
  // the test would say nothing about copying.
  if (::stat("/dev/shm", &b) != 0 || ::stat(root().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  test_support::TempDir other_fs_holder;  // only for a unique name
  const fs::path other = fs::path("/dev/shm") / other_fs_holder.path().filename();
  fs::create_directories(other);
  write_file(other / "notes" / "Work" / "x.md", "far");
  write_file(other / "metadata.json", "{}");
  ASSERT_TRUE(sn::move_path(other / "notes", root() / "d" / "notes").ok());
  ASSERT_TRUE(sn::move_path(other / "metadata.json", root() / "d" / "metadata.json").ok());
  EXPECT_EQ(read_file(root() / "d" / "notes" / "Work" / "x.md"), "far");
  EXPECT_EQ(read_file(root() / "d" / "metadata.json"), "{}");
  EXPECT_FALSE(fs::exists(other / "notes"));
  EXPECT_FALSE(fs::exists(other / "metadata.json"));
  // This folder lies outside the sandbox, so the test has to remove it itself.
  fs::remove_all(other);
}

TEST_F(PathHelpers, LegacyFolders) {
  set("HOME", "/home/u");
  // HOME gives two candidates and USERPROFILE a third, placed last, so the order of preference is
  // part of the result.
  EXPECT_EQ(sn::known_data_migration_candidates(),
            (std::vector<fs::path>{"/home/u/Documents/青简", "/home/u/Library/Application Support/青简"}));
  set("USERPROFILE", "/profile");
  EXPECT_EQ(sn::known_data_migration_candidates().size(), 3u);
  EXPECT_EQ(sn::known_data_migration_candidates().back(), fs::path("/profile/Documents/青简"));
  unset("HOME");
  EXPECT_EQ(sn::known_data_migration_candidates(), (std::vector<fs::path>{"/profile/Documents/青简"}));
  set("USERPROFILE", "\xff\xfe");
  // HOME is still unset here, so a USERPROFILE that is not valid UTF-8 leaves no candidate at all.
  // An empty HOME adds none either.
  EXPECT_TRUE(sn::known_data_migration_candidates().empty());
  set("HOME", "");
  EXPECT_TRUE(sn::known_data_migration_candidates().empty());
}

// The search takes the data folder and looks below its notes folder, at any depth. A missing
// folder means no notes, and neither x.MD nor a file named just .md counts.
TEST_F(PathHelpers, MarkdownSearchUnderNotes) {
  const fs::path data = root() / "d";
  EXPECT_FALSE(sn::NoteStore::notes_dir_has_md_files(data));
  fs::create_directories(data / "notes" / "a" / "b");
  write_file(data / "notes" / "a" / "b" / "x.MD", "");
  write_file(data / "notes" / ".md", "");
  write_file(data / "notes" / "a" / "readme.txt", "");
  EXPECT_FALSE(sn::NoteStore::notes_dir_has_md_files(data));
  // Links back up the tree end the search instead of looping.
  fs::create_directory_symlink(data / "notes", data / "notes" / "a" / "b" / "up");
  EXPECT_FALSE(sn::NoteStore::notes_dir_has_md_files(data));
  write_file(data / "notes" / "a" / "b" / "c" / "deep.md", "");
  EXPECT_TRUE(sn::NoteStore::notes_dir_has_md_files(data));
  // dir_has_md starts at the folder it is given, so it has to go down through notes to reach
  // deep.md, the only match.
  EXPECT_TRUE(sn::dir_has_md(root() / "d"));
}

// The byte 0xff cannot occur in UTF-8, so bad.json fails as a read error instead of passing broken
// text on to a parser. A missing file reports the system text with its error number, here 2 for
// ENOENT.
TEST_F(PathHelpers, ReadUtf8File) {
  write_file(root() / "ok.json", "{\"a\":\"青\"}");
  write_file(root() / "bad.json", "{\"a\":\"\xff\"}");
  EXPECT_EQ(*sn::read_utf8_file(root() / "ok.json"), "{\"a\":\"青\"}");
  auto bad = sn::read_utf8_file(root() / "bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "io");
  auto missing = sn::read_utf8_file(root() / "none.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}
