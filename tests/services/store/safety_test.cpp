/*
 * Gives the store names that would lead out of its directories if joined to a path, and checks
 * that files there stay as they were. The names arrive as call arguments, as entries planted in
 * metadata.json, as files found on disk once the index is gone, and through a symbolic link. Most
 * checks take a snapshot of a directory tree, make the calls and compare a second snapshot with
 * the first. SetUp provides files outside the store and one real note that must survive.
 */
#include <map>

#include "store_fixture.hpp"

namespace store_test {
namespace {

// Every file and directory under `root` with its content ("<dir>" for directories).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by path relative to the root, so comparing two maps shows any file added, removed or
  // changed. A root that is missing gives an empty map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), root).string();
    out[rel] = it->is_directory() ? "<dir>" : read_file(it->path());
  }
  return out;
}

class SafetyTest : public StoreTest {
 protected:
  void SetUp() override {
    // Must come first: it points the store at the temporary directory in which create() then
    // writes.
    StoreTest::SetUp();
    // Valuables beside the data directory and inside it that no odd name may reach.
    write_file(tmp.path() / "outside" / "victim.md", "keep me");
    write_file(tmp.path() / "outside" / "x_victim.md", "keep me too");
    note = create("real", "real note");
    write_file(store.data_dir / "images" / note.id / "p.png", "png");
  }

  // Covers the store and its surroundings but not the trash, which lies under process_home(); that
  // is why tests check trashed() separately.
  std::map<std::string, std::string> everything() const { return snapshot(tmp.path()); }

  // The one genuine note. Tests read it back at the end and copy its index entry to build planted
  // ones.
  services::notes::Note note;
};

// From the notes directory, "../../outside/victim" climbs past data to the temporary root and
// would reach victim.md once the extension is added.
const std::vector<std::string> kBadIds = {"..", ".", "", "../outside", "a/b", "a\\b", "../../outside/victim",
                                          std::string("a\0b", 3)};

TEST_F(SafetyTest, OddNoteIdsFromThePageAreRefusedBeforeAnythingIsTouched) {
  const auto before = everything();
  for (const auto& id : kBadIds) {
    SCOPED_TRACE(id);
    EXPECT_APP_ERROR(store.read_note(id), "unsafePath");
    EXPECT_APP_ERROR(store.update_note(id, {"t", "c", ""}), "unsafePath");
    EXPECT_APP_ERROR(store.delete_note(id), "unsafePath");
    EXPECT_APP_ERROR(store.move_note_to_category(id, "Work"), "unsafePath");
    EXPECT_APP_ERROR(store.save_image(id, "x", "png"), "unsafePath");
    EXPECT_APP_ERROR(store.delete_note_images(id), "unsafePath");
    EXPECT_APP_ERROR(store.export_markdown_file(id, tmp.path() / "out.md"), "unsafePath");
    // Cleaning reports no error for such an id; it succeeds with an empty list.
    auto cleaned = store.clean_unused_images(id, "");
    ASSERT_TRUE(cleaned.ok());
    EXPECT_TRUE(cleaned.value().empty());
  }
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(trashed().empty());
}

TEST_F(SafetyTest, OddCategoryNamesFromThePageAreRefused) {
  const auto before = everything();
  // Joining "/abs" to a path with the filesystem library would replace the store's directory
  // entirely, not extend it.
  for (const std::string bad : {"..", "../outside", "a/b", "/abs", "a\\b", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(store.create_category(bad).ok());
    EXPECT_FALSE(store.rename_category(bad, "New").ok());
    EXPECT_FALSE(store.rename_category("real", bad).ok());
    EXPECT_FALSE(store.delete_category(bad).ok());
    EXPECT_FALSE(store.move_note_to_category(note.id, bad).ok());
    EXPECT_FALSE(store.create_note({"t", "c", bad}).ok());
    EXPECT_FALSE(store.update_note(note.id, {"t", "c", bad}).ok());
    EXPECT_FALSE(store.import_markdown_file(tmp.path() / "outside" / "victim.md", bad).ok());
  }
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(trashed().empty());
}

TEST_F(SafetyTest, AHandEditedIndexCannotPointOperationsOutsideTheStore) {
  struct Planted {
    std::string id, file_name, category;
  };
  // The first three rows lead to files that SetUp really wrote, by file name or by category, so a
  // listing cannot leave them out merely because the file is missing.
  const std::vector<Planted> planted = {
      {"p1", "../../outside/victim.md", ""},
      {"p2", "victim.md", "../../outside"},
      {"p3", "x_victim.md", "../../outside"},
      {"p4", "", ""},
      {"p5", ".", ""},
      {"p6", "a/b.md", ""},
      {"p7", "..", "Work"},
  };
  auto entries = store.load_metadata().value();
  for (const auto& p : planted) {
    // Copying the real entry keeps the other fields valid, so a refusal can only come from the
    // three fields replaced here.
    services::notes::NoteMetadata m = entries[0];
    m.id = p.id;
    m.file_name = p.file_name;
    m.category = p.category;
    entries.push_back(m);
  }
  ASSERT_TRUE(NoteStore::save_metadata(store.data_dir, entries).ok());
  // The notes directory is not compared, because the updates below may write new files there.
  const auto outside_before = snapshot(tmp.path() / "outside");
  const auto images_before = snapshot(store.data_dir / "images");

  auto listed = store.list_notes();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 1u) << "only the real note is listed";

  for (const auto& p : planted) {
    SCOPED_TRACE(p.id);
    EXPECT_APP_ERROR(store.read_note(p.id), "unsafePath");
    EXPECT_FALSE(store.export_markdown_file(p.id, tmp.path() / "export.md").ok());
    (void)store.move_note_to_category(p.id, "Moved");
    (void)store.update_note(p.id, {"renamed", "new text", ""});
    (void)store.delete_note(p.id);
  }
  (void)store.delete_category("Work");
  // The results of the calls above are dropped: each may succeed or be refused, as long as these
  // trees stay the same.
  EXPECT_EQ(snapshot(tmp.path() / "outside"), outside_before);
  EXPECT_EQ(snapshot(store.data_dir / "images"), images_before);
  // Only the files the updates wrote inside the store may have been trashed.
  for (const auto& name : trashed()) EXPECT_TRUE(name.ends_with("_renamed.md")) << name;
  EXPECT_EQ(store.read_note(note.id).value().content, "real note");
  EXPECT_FALSE(fs::exists(tmp.path() / "export.md"));
}

TEST_F(SafetyTest, PlantedIdsInTheIndexNeverNameTheImagesOrDataDirectory) {
  auto entries = store.load_metadata().value();
  // As a directory below images, ".." would be the whole data directory and "." the images of
  // every note, and deleting a note removes its image directory.
  for (const std::string id : {"..", "."}) {
    services::notes::NoteMetadata m = entries[0];
    m.id = id;
    m.file_name = "planted.md";
    entries.push_back(m);
  }
  // The file exists under an ordinary name, which leaves the id as the only reason to refuse.
  write_file(store.notes_dir() / "planted.md", "planted");
  ASSERT_TRUE(NoteStore::save_metadata(store.data_dir, entries).ok());
  const auto before = everything();
  for (const std::string id : {"..", "."}) {
    EXPECT_APP_ERROR(store.delete_note(id), "unsafePath");
    EXPECT_APP_ERROR(store.save_image(id, "x", "png"), "unsafePath");
    EXPECT_TRUE(store.clean_unused_images(id, "").value().empty());
  }
  EXPECT_EQ(everything(), before);
}

TEST_F(SafetyTest, ScannedFilesWithDotIdsCanBeDeletedWithoutTouchingTheDataDirectory) {
  // Taking the text before the underscore as the id would give ".." here and an empty id for the
  // next file. delete_note refuses both, so the deletes below succeed only if the scan hands out
  // other ids.
  write_file(store.notes_dir() / ".._evil.md", "x");
  write_file(store.notes_dir() / "_evil.md", "y");
  // With no index, the listing has to be rebuilt from the files on disk.
  fs::remove(store.data_dir / "metadata.json");
  auto listed = store.list_notes();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 3u);
  for (const auto& m : listed.value()) {
    if (m.id == note.id) continue;
    ASSERT_TRUE(store.delete_note(m.id).ok());
  }
  EXPECT_TRUE(fs::exists(store.data_dir / "images" / note.id / "p.png"));
  EXPECT_EQ(store.read_note(note.id).value().content, "real note");
  EXPECT_EQ(trashed(), (std::set<std::string>{".._evil.md", "_evil.md"}));
}

TEST_F(SafetyTest, ScannedNamesThatCannotBeOneComponentAreNotAdopted) {
  // On Linux a backslash is an ordinary character in a file name, so such files can exist although
  // the store refuses the name as an id or category.
  write_file(store.notes_dir() / "a\\b.md", "x");
  fs::create_directories(store.notes_dir() / "c\\d");
  write_file(store.notes_dir() / "c\\d" / "n.md", "y");
  fs::remove(store.data_dir / "metadata.json");
  auto listed = store.list_notes();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(store.list_categories().value(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(store.notes_dir() / "a\\b.md")) << "left where it is";
}

TEST_F(SafetyTest, CategoryDirectoryLinkedOutsideIsNeitherWrittenNorEmptied) {
  fs::create_directories(store.notes_dir());
  // "Linked" is a harmless name in itself, so checking the text is not enough; the store has to
  // notice where the directory leads.
  fs::create_directory_symlink(tmp.path() / "outside", store.notes_dir() / "Linked");
  const auto before = snapshot(tmp.path() / "outside");
  EXPECT_APP_ERROR(store.create_note({"x", "c", "Linked"}), "unsafePath");
  EXPECT_APP_ERROR(store.move_note_to_category(note.id, "Linked"), "unsafePath");
  EXPECT_APP_ERROR(store.delete_category("Linked"), "unsafePath");
  EXPECT_EQ(snapshot(tmp.path() / "outside"), before);
  EXPECT_EQ(store.read_note(note.id).value().content, "real note");
}

}  // namespace
}  // namespace store_test
