/*
 * Runs a real store on a temporary directory through creating, updating, listing, reading and
 * deleting notes. The tests compare the places that must agree afterwards: the files below the
 * notes directory, the entries in metadata.json and the trash. Notes are made with create(), and
 * the index is parsed again from disk, so a correct return value alone does not pass. Several
 * tests change files or the index directly between two calls, to reach states the store's own
 * calls would not produce.
 */
#include <functional>
#include <optional>
#include <thread>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

using NotesTest = StoreTest;

TEST_F(NotesTest, CreateWritesTheFileAndAppendsAnOrderedEntry) {
  create("First", "one");
  const auto note = create("Plan", "a b\u3000c 工作", "Work");
  EXPECT_TRUE(core::is_uuid_text(note.id));
  // In the 8-4-4-4-12 text form, index 14 is the first digit of the third group (8 + 1 + 4 + 1),
  // which holds the UUID version.
  EXPECT_EQ(note.id[14], '4') << "version 4";
  EXPECT_EQ(note.file_name, note.id + "_Plan.md");
  EXPECT_EQ(read_file(notes() / "Work" / note.file_name), "a b\u3000c 工作");
  // Counted are a, b, c and the two Chinese characters; the ideographic space is white space like
  // the plain ones.
  EXPECT_EQ(note.word_count, 5u);
  EXPECT_EQ(note.created_at, note.updated_at);
  EXPECT_EQ(note.content, "a b\u3000c 工作");

  const auto j = index_json();
  // index_json() parses into ordered_json, which keeps the order of the file, so these key lists
  // check the order of the fields as well as their names.
  std::vector<std::string> root_keys;
  for (const auto& [k, v] : j.items()) root_keys.push_back(k);
  EXPECT_EQ(root_keys, std::vector<std::string>{"notes"});
  ASSERT_EQ(j["notes"].size(), 2u);
  const auto& e = j["notes"][1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "fileName", "category", "createdAt", "updatedAt",
                                            "wordCount", "preview"}));
  EXPECT_EQ(e["id"], note.id);
  EXPECT_EQ(e["category"], "Work");
  EXPECT_EQ(e["createdAt"], core::format_rfc3339(note.created_at));
  EXPECT_EQ(e["preview"], "a b c 工作");
  EXPECT_EQ(read_file(store.data_dir / "metadata.json").back(), '\n');
}

TEST_F(NotesTest, CreateWithoutCategoryFilesTheNoteDirectlyInNotes) {
  const auto note = create("  Hello   World  ", "x");
  EXPECT_EQ(note.file_name, note.id + "_Hello_World.md");
  EXPECT_EQ(note.title, "  Hello   World  ") << "the title is kept as typed";
  EXPECT_TRUE(fs::exists(notes() / note.file_name));
  EXPECT_EQ(note.category, "");
}

TEST_F(NotesTest, UpdateWithSameNameRewritesInPlaceAndTrashesNothing) {
  const auto note = create("Same", "old");
  // Without a pause both calls could get the same time, and the strict comparison of updated_at
  // below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto updated = store.update_note(note.id, SaveNoteRequest{"Same", "new text", ""});
  ASSERT_TRUE(updated.ok()) << updated.error().debug();
  EXPECT_EQ(read_file(notes() / note.file_name), "new text");
  EXPECT_EQ(updated.value().created_at, note.created_at);
  EXPECT_GT(updated.value().updated_at, note.updated_at);
  EXPECT_EQ(updated.value().word_count, 7u);
  EXPECT_EQ(updated.value().content, "new text");
  EXPECT_TRUE(trashed().empty());
  EXPECT_EQ(names_in(notes()), std::set<std::string>{note.file_name});
}

TEST_F(NotesTest, RenamingByTitleWritesTheNewFileThenTrashesTheOldOne) {
  const auto note = create("a", "text");
  ASSERT_TRUE(store.update_note(note.id, SaveNoteRequest{"b", "text 2", ""}).ok());
  EXPECT_EQ(names_in(notes()), std::set<std::string>{note.id + "_b.md"});
  EXPECT_EQ(read_file(notes() / (note.id + "_b.md")), "text 2");
  EXPECT_EQ(trashed(), std::set<std::string>{note.id + "_a.md"});
  // The trashed copy still has the text from before the update, so the new text went only to the
  // new file.
  EXPECT_EQ(read_file(trash_files_dir() / (note.id + "_a.md")), "text");
  EXPECT_EQ(index_json()["notes"][0]["fileName"], note.id + "_b.md");
  EXPECT_EQ(index_json()["notes"][0]["title"], "b");

  // An empty title leaves just the id as the file name, which is one more rename: the _b file has
  // to leave the directory too.
  ASSERT_TRUE(store.update_note(note.id, SaveNoteRequest{"", "text 3", ""}).ok());
  EXPECT_EQ(names_in(notes()), std::set<std::string>{note.id + ".md"});
}

TEST_F(NotesTest, ChangingTheCategoryMovesTheNoteIntoItsDirectory) {
  // Title and text stay the same below, so the file name does too; only the directory tells the
  // new copy from the old one.
  const auto note = create("n", "text");
  auto updated = store.update_note(note.id, SaveNoteRequest{"n", "text", "Work"});
  ASSERT_TRUE(updated.ok());
  EXPECT_TRUE(fs::exists(notes() / "Work" / note.file_name));
  EXPECT_FALSE(fs::exists(notes() / note.file_name));
  EXPECT_EQ(trashed(), std::set<std::string>{note.file_name});
  EXPECT_EQ(index_json()["notes"][0]["category"], "Work");
}

// A window's list can lag behind a change another window made; what it sends
// as the note's category then names where the note was, not where it is.
// Each case has its own categories ("Old 2", "New 2", …) in the one store.
TEST_F(NotesTest, AnUpdateNamingTheCategoryItSawKeepsTheNoteWhereTheIndexHasItNow) {
  // One change made between creating a note and updating it. If the category sent equals the one
  // seen, the sender chose nothing and the index decides; if they differ, the sender's choice
  // wins.
  struct Case {
    std::string name;
    // Given the note and the case's name for a category.
    std::function<void(const std::string& id, const std::function<std::string(std::string)>& named)> meanwhile;
    std::string category;  // "Old" stands for the case's old category
    // Without a value the request's seen_category stays unset, and the category sent is taken as
    // it is, even if the note has moved since.
    std::optional<std::string> seen;
    std::string expected;
  };
  const auto move = [&](std::string to) {
    // The returned lambda outlives this call, so it needs its own copy of the parameter; the store
    // is reached through the fixture, which lives on.
    return [&, to](const std::string& id, const auto& named) {
      ASSERT_TRUE(store.move_note_to_category(id, named(to)).ok());
    };
  };
  const std::vector<Case> cases = {
      {"moved elsewhere", move("New"), "Old", "Old", "New"},
      {"moved out of every category", move(""), "Old", "Old", ""},
      {"its category renamed",
       [&](const std::string&, const auto& named) {
         ASSERT_TRUE(store.rename_category(named("Old"), named("Old renamed")).ok());
       },
       "Old", "Old", "Old renamed"},
      {"its category deleted",
       [&](const std::string&, const auto& named) { ASSERT_TRUE(store.delete_category(named("Old")).ok()); }, "Old",
       "Old", ""},
      {"the sender picked another one itself", move("New"), "Mine", "Old", "Mine"},
      {"a sender that names none", move("New"), "Old", std::nullopt, "Old"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Puts the case number into a category name. In case 2, "Old" becomes "Old 2", "Old renamed"
    // becomes "Old 2 renamed" and "New" becomes "New 2". Empty stays empty, because it means no
    // category.
    const std::function<std::string(std::string)> named = [&](std::string n) {
      if (n.empty()) return n;
      return (n.starts_with("Old") ? "Old " + std::to_string(i) + n.substr(3) : n + " " + std::to_string(i));
    };
    const auto note = create("n", "before", named("Old"));
    c.meanwhile(note.id, named);
    auto request = SaveNoteRequest{"n", "typed", named(c.category)};
    if (c.seen) request.seen_category = named(*c.seen);
    auto updated = store.update_note(note.id, std::move(request));
    ASSERT_TRUE(updated.ok()) << updated.error().debug();
    const std::string expected = named(c.expected);
    EXPECT_EQ(updated.value().category, expected);
    EXPECT_EQ(store.find_metadata(note.id).value().category, expected);
    const fs::path dir = expected.empty() ? notes() : notes() / expected;
    EXPECT_EQ(read_file(dir / note.file_name), "typed");
    // Searches the whole notes tree for the file name, which contains the note's id. Comparing
    // with a list of one path fails both when a copy was left behind in another category and when
    // the file is missing.
    std::vector<fs::path> copies;
    for (const auto& e : fs::recursive_directory_iterator(notes())) {
      if (e.path().filename() == note.file_name) copies.push_back(e.path());
    }
    EXPECT_EQ(copies, std::vector<fs::path>{dir / note.file_name});
  }
}

TEST_F(NotesTest, ListLeavesOutMissingFilesAndSortsNewestFirstStably) {
  const auto a = create("a", "1");
  const auto b = create("b", "2");
  const auto c = create("c", "3");
  const auto gone = create("gone", "4");
  // Removed directly rather than through the store, so the index entry stays while its file is
  // gone.
  fs::remove(notes() / gone.file_name);
  // Give a and c the same time, later than b's.
  auto entries = store.load_metadata().value();
  // Entries are in order of creation, so 0 and 2 are a and c. Their tie can only be settled by
  // index position, which gives a, c, b.
  entries[0].updated_at = entries[2].updated_at = b.updated_at + std::chrono::seconds(5);
  ASSERT_TRUE(NoteStore::save_metadata(store.data_dir, entries).ok());

  auto listed = store.list_notes();
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> ids;
  for (const auto& m : listed.value()) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{a.id, c.id, b.id}));
  EXPECT_EQ(index_json()["notes"].size(), 4u) << "the missing note stays in the index";
}

TEST_F(NotesTest, ReadReturnsTheFileContentWithTheStoredCount) {
  const auto note = create("r", "abc");
  write_file(notes() / note.file_name, "changed outside");
  auto read = store.read_note(note.id);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().content, "changed outside");
  // The count still belongs to "abc"; counting the text now in the file would give 14.
  EXPECT_EQ(read.value().word_count, 3u);

  fs::remove(notes() / note.file_name);
  EXPECT_APP_ERROR(store.read_note(note.id), "io");
  // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The file exists this time, but
  // its invalid text gives the same code as a missing file.
  write_file(notes() / note.file_name, "\xC3\x28");
  EXPECT_APP_ERROR(store.read_note(note.id), "io");
}

TEST_F(NotesTest, DeleteTrashesTheFileDropsTheEntryAndRemovesImages) {
  const auto keep = create("keep", "k");
  const auto note = create("del", "d");
  write_file(store.data_dir / "images" / note.id / "p.png", "png");
  ASSERT_TRUE(store.delete_note(note.id).ok());
  EXPECT_EQ(trashed(), std::set<std::string>{note.file_name});
  EXPECT_FALSE(fs::exists(store.data_dir / "images" / note.id));
  // Only the note's own image directory may go, not the parent it shares with other notes.
  EXPECT_TRUE(fs::exists(store.data_dir / "images"));
  ASSERT_EQ(index_json()["notes"].size(), 1u);
  EXPECT_EQ(index_json()["notes"][0]["id"], keep.id);
}

TEST_F(NotesTest, DeleteOfANoteWhoseFileIsGoneStillRemovesItsEntryAndImages) {
  const auto note = create("del", "d");
  // There is nothing left to trash, yet the delete must succeed, or a stale entry could never be
  // removed.
  fs::remove(notes() / note.file_name);
  write_file(store.data_dir / "images" / note.id / "p.png", "png");
  ASSERT_TRUE(store.delete_note(note.id).ok());
  EXPECT_TRUE(index_json()["notes"].empty());
  EXPECT_FALSE(fs::exists(store.data_dir / "images" / note.id));
}

TEST_F(NotesTest, FailedTrashKeepsTheNoteListed) {
  const auto note = create("del", "d");
  // A plain file at this path keeps the Trash/files directory from being created, so trashing
  // fails. The next test's SetUp removes it.
  write_file(process_home() / "share" / "Trash", "a file where the trash directory belongs");
  auto result = store.delete_note(note.id);
  EXPECT_APP_ERROR(result, "trash");
  // rfind with position 0 tests for a prefix, leaving the rest of the message free to vary.
  EXPECT_EQ(result.error().message.rfind("移入回收站失败: ", 0), 0u) << result.error().message;
  EXPECT_EQ(result.error().details.at("path"), (notes() / note.file_name).string());
  EXPECT_TRUE(fs::exists(notes() / note.file_name));
  EXPECT_EQ(index_json()["notes"].size(), 1u);
}

TEST_F(NotesTest, FailedTrashOfTheOldFileOnUpdateKeepsBothFiles) {
  const auto note = create("a", "x");
  write_file(process_home() / "share" / "Trash", "not a directory");
  // Unlike a delete, an update still succeeds when trashing fails: the index names the new file
  // and the old one stays on disk.
  ASSERT_TRUE(store.update_note(note.id, SaveNoteRequest{"b", "y", ""}).ok());
  EXPECT_EQ(names_in(notes()), (std::set<std::string>{note.id + "_a.md", note.id + "_b.md"}));
  EXPECT_EQ(index_json()["notes"][0]["fileName"], note.id + "_b.md");
}

TEST_F(NotesTest, RequestCategoriesThatLeaveTheirDirectoryAreRefused) {
  // The explicit length keeps the NUL inside the last name; without it the string would end at
  // "a", an ordinary name.
  for (const std::string& bad : std::vector<std::string>{"../x", "a/b", "..", ".", "a\\b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_APP_ERROR(store.create_note(SaveNoteRequest{"t", "c", bad}), "categoryNameInvalidChars");
  }
  // The fixture only sets this path and does not create it, so it exists only once the store has
  // written something.
  EXPECT_FALSE(fs::exists(store.data_dir)) << "nothing was written before the refusal";
  // A colon is replaced in file names made from titles, but a category keeps it in its directory
  // name.
  const auto note = create("t", "c", "a:b");
  EXPECT_TRUE(fs::exists(notes() / "a:b" / note.file_name));
  EXPECT_APP_ERROR(store.update_note(note.id, SaveNoteRequest{"t", "c", "../x"}), "categoryNameInvalidChars");
  EXPECT_EQ(read_file(notes() / "a:b" / note.file_name), "c");
}

}  // namespace
}  // namespace store_test
