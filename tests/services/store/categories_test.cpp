/*
 * Checks that a category stays the same thing in two places: a directory under notes() and the
 * category field of the index entries. The tests create, list, rename, delete and move through the
 * store, then look at the disk and the raw index JSON rather than trusting the store's answer
 * alone. Several plant files, links or obstacles by hand first, to pin down that existing files
 * are kept and that a failed step leaves the old state.
 */
#include "store_fixture.hpp"

namespace store_test {
namespace {

using CategoriesTest = StoreTest;

TEST_F(CategoriesTest, CreateTrimsAndIsIdempotent) {
  ASSERT_TRUE(store.create_category("  Work  ").ok());
  EXPECT_TRUE(fs::is_directory(notes() / "Work"));
  write_file(notes() / "Work" / "keep.md", "k");
  // The second call names the same category once the first one's spaces are trimmed; it must
  // succeed and leave the file inside untouched.
  ASSERT_TRUE(store.create_category("Work").ok());
  EXPECT_EQ(read_file(notes() / "Work" / "keep.md"), "k");
  EXPECT_FALSE(fs::exists(store.data_dir / "metadata.json")) << "the index is not touched";
}

TEST_F(CategoriesTest, ListHoldsDirectoriesSortedByTheirBytes) {
  // Order follows UTF-8 bytes, not a locale: B is 0x42, a is 0x61, b is 0x62, the l of linked is
  // 0x6C and 工 starts with 0xE5. The plain file x.md must not show up, while a link to a directory
  // counts as a category.
  for (const char* d : {"b", "B", "a", "工作"}) fs::create_directories(notes() / d);
  write_file(notes() / "x.md", "x");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", notes() / "linked");
  auto listed = store.list_categories();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), (std::vector<std::string>{"B", "a", "b", "linked", "工作"}));
}

TEST_F(CategoriesTest, RenameMovesTheDirectoryAndRelabelsEntries) {
  const auto a = create("a", "1", "Work");
  const auto b = create("b", "2", "Work");
  const auto c = create("c", "3", "Other");
  // The new name is trimmed as in create, so the directory becomes Home without spaces.
  ASSERT_TRUE(store.rename_category("Work", " Home ").ok());
  EXPECT_FALSE(fs::exists(notes() / "Work"));
  EXPECT_TRUE(fs::exists(notes() / "Home" / a.file_name));
  EXPECT_TRUE(fs::exists(notes() / "Home" / b.file_name));
  const auto j = index_json();
  // Entries are expected in creation order: 0 and 1 are the two Work notes, 2 is the one in Other
  // that must keep its label.
  EXPECT_EQ(j["notes"][0]["category"], "Home");
  EXPECT_EQ(j["notes"][1]["category"], "Home");
  EXPECT_EQ(j["notes"][2]["category"], "Other");
  EXPECT_EQ(store.list_notes().value().size(), 3u);
  (void)c;
}

TEST_F(CategoriesTest, RenameWhoseIndexSaveFailsPutsTheDirectoryBack) {
  const auto a = create("a", "1", "Work");
  // A non-empty directory where the index's temporary file goes makes the save fail.
  fs::create_directories(store.data_dir / "metadata.json.tmp" / "block");
  // The directory move and the index save have to succeed or fail together. If the directory
  // stayed at Home, the old index would still look for the note under Work.
  auto result = store.rename_category("Work", "Home");
  EXPECT_APP_ERROR(result, "io");
  EXPECT_TRUE(fs::exists(notes() / "Work" / a.file_name));
  EXPECT_FALSE(fs::exists(notes() / "Home"));
  fs::remove_all(store.data_dir / "metadata.json.tmp");
  ASSERT_EQ(store.list_notes().value().size(), 1u);
}

TEST_F(CategoriesTest, DeleteKeepsTheNotesAsUncategorisedAndTrashesTheRest) {
  const auto a = create("a", "1", "Work");
  const auto b = create("b", "2", "Work");
  // Neither the stray file nor the sub directory has an index entry, so they are not notes and go
  // to the trash inside Work, while both notes move up to notes() first.
  write_file(notes() / "Work" / "stray.txt", "not a note");
  fs::create_directories(notes() / "Work" / "sub");
  ASSERT_TRUE(store.delete_category("Work").ok());
  EXPECT_TRUE(fs::exists(notes() / a.file_name));
  EXPECT_TRUE(fs::exists(notes() / b.file_name));
  EXPECT_FALSE(fs::exists(notes() / "Work"));
  EXPECT_EQ(trashed(), std::set<std::string>{"Work"});
  EXPECT_TRUE(fs::exists(trash_files_dir() / "Work" / "stray.txt"));
  for (const auto& e : index_json()["notes"]) EXPECT_EQ(e["category"], "");
}

TEST_F(CategoriesTest, DeleteNeverReplacesAFileAlreadyInNotes) {
  const auto a = create("a", "in work", "Work");
  // Occupies the name the note would take when it moves up out of Work.
  write_file(notes() / a.file_name, "a different file");
  ASSERT_TRUE(store.delete_category("Work").ok());
  EXPECT_EQ(read_file(notes() / a.file_name), "a different file");
  // The note has to land under a fresh name, and the index must record that name, or read_note
  // would return the other file's text.
  const std::string moved = index_json()["notes"][0]["fileName"];
  EXPECT_NE(moved, a.file_name);
  EXPECT_EQ(read_file(notes() / moved), "in work");
  EXPECT_EQ(store.read_note(a.id).value().content, "in work");
}

TEST_F(CategoriesTest, DeleteOfAMissingDirectoryRepairsEntriesOnly) {
  const auto a = create("a", "1", "Gone");
  // Moving the file out by hand empties the directory, which fs::remove requires; the index still
  // says Gone afterwards.
  fs::rename(notes() / "Gone" / a.file_name, notes() / a.file_name);
  fs::remove(notes() / "Gone");
  ASSERT_TRUE(store.delete_category("Gone").ok());
  EXPECT_EQ(index_json()["notes"][0]["category"], "");
  EXPECT_TRUE(trashed().empty());

  // No entry uses Never and no such directory exists, so an unchanged write time shows that the
  // index was not saved again.
  const auto before = fs::last_write_time(store.data_dir / "metadata.json");
  ASSERT_TRUE(store.delete_category("Never").ok());
  EXPECT_EQ(fs::last_write_time(store.data_dir / "metadata.json"), before) << "nothing to change, nothing written";
}

TEST_F(CategoriesTest, DeleteRefusesDirectoriesOutsideNotes) {
  fs::create_directories(tmp.path() / "outside");
  write_file(tmp.path() / "outside" / "precious.md", "p");
  fs::create_directories(notes());
  fs::create_directory_symlink(tmp.path() / "outside", notes() / "Link");
  // The name .. leads to the parent of notes(), the empty name and . both lead to notes() itself,
  // and Link sits inside it but points elsewhere.
  for (const std::string name : {"..", "", ".", "Link"}) {
    SCOPED_TRACE(name);
    auto result = store.delete_category(name);
    EXPECT_APP_ERROR(result, "unsafePath");
    // The message shows the joined path as it stands, without resolving dots or links.
    EXPECT_EQ(result.error().message, "拒绝删除「" + (notes() / name).string() + "」：路径不在数据目录内");
  }
  EXPECT_TRUE(fs::exists(tmp.path() / "outside" / "precious.md"));
  EXPECT_TRUE(fs::exists(notes()));
  EXPECT_TRUE(trashed().empty());
}

TEST_F(CategoriesTest, MoveChangesOnlyTheCategoryAndFile) {
  const auto a = create("a", "1");
  // Moving to the category the note is already in succeeds and changes nothing.
  auto same = store.move_note_to_category(a.id, "");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value().category, "");

  auto moved = store.move_note_to_category(a.id, "Later");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved.value().category, "Later");
  // Changing the category is not an edit of the text, so the update time stays.
  EXPECT_EQ(moved.value().updated_at, a.updated_at);
  EXPECT_TRUE(fs::exists(notes() / "Later" / a.file_name));
  EXPECT_FALSE(fs::exists(notes() / a.file_name));
  EXPECT_TRUE(trashed().empty()) << "a move renames, it does not trash";
}

TEST_F(CategoriesTest, MoveOfANoteWithoutItsFileStillChangesTheIndex) {
  const auto a = create("a", "1");
  // With the file gone there is nothing to rename, yet the entry must still take the new category.
  fs::remove(notes() / a.file_name);
  ASSERT_TRUE(store.move_note_to_category(a.id, "Work").ok());
  EXPECT_EQ(index_json()["notes"][0]["category"], "Work");
}

TEST_F(CategoriesTest, MoveNeverReplacesAFileInTheTargetCategory) {
  const auto a = create("a", "mine");
  // The same file name is already taken in Work, so the move has to pick another one and report it
  // in both the returned entry and the index.
  write_file(notes() / "Work" / a.file_name, "someone else's");
  auto moved = store.move_note_to_category(a.id, "Work");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(read_file(notes() / "Work" / a.file_name), "someone else's");
  EXPECT_NE(moved.value().file_name, a.file_name);
  EXPECT_EQ(read_file(notes() / "Work" / moved.value().file_name), "mine");
  EXPECT_EQ(index_json()["notes"][0]["fileName"], moved.value().file_name);
}

}  // namespace
}  // namespace store_test
