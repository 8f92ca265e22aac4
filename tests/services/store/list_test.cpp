/*
 * Checks that the list follows changes made to the note files or the index without going through
 * the store. A table gives each case a step before the first list, a change after it and the
 * titles the second list must show. For each row a new store gets four notes, one of them reached
 * through a link; the test then lists, waits until that list is kept, changes the disk and lists
 * again.
 */
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "../../support/kept_list.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

class NoteListTest : public StoreTest {
 protected:
  // ASSERT macros need a function returning void, so a failed read is recorded with ADD_FAILURE
  // and gives an empty list. The titles are copied out while list still holds the result that
  // leads to the notes.
  std::vector<std::string> titles() const {
    auto list = store.read_list();
    if (!list.ok()) {
      ADD_FAILURE() << list.error().debug();
      return {};
    }
    std::vector<std::string> out;
    for (const auto* note : list.value()->notes) out.push_back(note->title);
    return out;
  }

  fs::path file_of(const services::notes::Note& note) const {
    return store.note_path_in_category(note.file_name, note.category);
  }
};

// Whatever another program does to the note files between two lists, the
// second shows exactly the notes whose files are there, as a list made
// from scratch would.
TEST_F(NoteListTest, AFileChangedBehindTheStoresBackShowsInTheNextList) {
  struct Row {
    const char* what;
    std::function<void()> before;  // before the first list
    std::function<void()> change;  // after it, once the list is kept
    std::vector<std::string> listed;
  };
  // Filled in for each row, whose store is new.
  services::notes::Note a, b, c, linked;
  fs::path outside;
  // Renaming over the old file puts a different file under the same name. The temporary file lies
  // in the same directory, so the rename stays on one file system.
  auto swap_in = [](const fs::path& file, const std::string& text) {
    const fs::path tmp = file.parent_path() / ".swap";
    write_file(tmp, text);
    fs::rename(tmp, file);
  };
  const Row rows[] = {
      {"nothing changed", [] {}, [] {}, {"Linked", "C", "B", "A"}},
      {"a note file removed", [] {}, [&] { fs::remove(file_of(a)); }, {"Linked", "C", "B"}},
      {"a removed note file put back", [&] { fs::remove(file_of(a)); }, [&] { write_file(file_of(a), "# A\nback"); },
       {"Linked", "C", "B", "A"}},
      {"a note file rewritten in place", [] {}, [&] { write_file(file_of(c), "# C\nother words"); },
       {"Linked", "C", "B", "A"}},
      {"a note file replaced by another editor's save", [] {}, [&] { swap_in(file_of(c), "# C\nswapped"); },
       {"Linked", "C", "B", "A"}},
      {"a category directory moved away", [] {}, [&] { fs::rename(notes() / "Work", store.data_dir / "Work-aside"); },
       {"Linked", "C", "A"}},
      {"a category directory put back", [&] { fs::rename(notes() / "Work", store.data_dir / "Work-aside"); },
       [&] { fs::rename(store.data_dir / "Work-aside", notes() / "Work"); }, {"Linked", "C", "B", "A"}},
      // Nothing in the notes directory changes when a link's target does.
      {"what a linked note file points to removed", [] {}, [&] { fs::remove(outside); }, {"C", "B", "A"}},
      {"what a linked note file points to put back", [&] { fs::remove(outside); },
       [&] { write_file(outside, "# Linked\nback"); }, {"Linked", "C", "B", "A"}},
      {"a note file replaced by a link to nothing", [] {},
       [&] {
         fs::remove(file_of(c));
         fs::create_symlink(tmp.path() / "missing.md", file_of(c));
       },
       {"Linked", "B", "A"}},
      {"the index rewritten without a note", [] {},
       [&] {
         // C's file stays on disk, so its absence from the list shows that the index decides which
         // notes are listed. erase makes the iterator invalid, so the loop must end at once.
         auto index = index_json();
         auto& entries = index["notes"];
         for (auto it = entries.begin(); it != entries.end(); ++it) {
           if ((*it)["id"] == c.id) {
             entries.erase(it);
             break;
           }
         }
         write_file(store.data_dir / "metadata.json", index.dump(2) + "\n");
       },
       {"Linked", "B", "A"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    store.config_dir = tmp.path() / ("config" + std::to_string(++n));
    store.data_dir = tmp.path() / ("data" + std::to_string(n));
    outside = store.data_dir / "outside.md";
    // Distinct times give the list one order.
    a = create("A", "# A\none");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    b = create("B", "# B\ntwo", "Work");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    c = create("C", "# C\nthree");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    linked = create("Linked", "# Linked\nfour");
    fs::rename(file_of(linked), outside);
    fs::create_symlink(outside, file_of(linked));

    row.before();
    // The titles do not matter here; the call makes the store build a list to keep. If the disk
    // changed before that list was kept, the second one could be made from scratch and the row
    // would prove nothing.
    titles();
    test_support::until_the_list_is_kept(store);
    row.change();
    EXPECT_EQ(titles(), row.listed);
  }
}

}  // namespace
}  // namespace store_test
