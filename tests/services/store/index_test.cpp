/*
 * Exercises how the store builds, repairs and saves metadata.json, its index of the note files.
 * The tests put note files and index bytes on disk directly, call the store, then compare the
 * entries and the files left behind. A missing or damaged index is rebuilt from the names and
 * texts of the note files; one that is not UTF-8, or that cannot be moved aside, gives an "io"
 * error and keeps its bytes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

using services::notes::NoteMetadata;

// The pointer leads into the caller's vector, so it holds only while that vector lives and does
// not grow. A name without an entry gives nullptr.
const NoteMetadata* by_file(const std::vector<NoteMetadata>& entries, const std::string& file) {
  for (const auto& e : entries) {
    if (e.file_name == file) return &e;
  }
  return nullptr;
}

// The whole name must match, with exactly 14 digits, as in metadata.corrupt-20250301101530.json,
// so metadata.json itself is not counted.
std::vector<std::string> corrupt_backups(const fs::path& data_dir) {
  std::vector<std::string> out;
  static const std::regex pattern("metadata\\.corrupt-[0-9]{14}\\.json");
  for (const auto& name : names_in(data_dir)) {
    if (std::regex_match(name, pattern)) out.push_back(name);
  }
  return out;
}

using IndexTest = StoreTest;

TEST_F(IndexTest, MissingIndexIsRebuiltFromTheNoteFilesAndSaved) {
  // Without a heading the name supplies both parts: x_My_Note.md splits at its first underscore
  // into id x and title My Note, the later underscore becoming a space. y.md has no underscore, so
  // its whole stem is the id.
  write_file(notes() / "x_My_Note.md", "no heading here\n");
  write_file(notes() / "Work" / "y.md", "# Plan\nbody");
  write_file(notes() / "intro_z.md", "intro\n  #  Deep Title  \n# Later");
  ASSERT_TRUE(store.ensure_storage().ok());

  auto entries = store.load_metadata().value();
  ASSERT_EQ(entries.size(), 3u);
  const auto* x = by_file(entries, "x_My_Note.md");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->id, "x");
  EXPECT_EQ(x->title, "My Note");
  EXPECT_EQ(x->category, "");
  // Characters other than white space are counted, not words: no, heading and here give 2 + 7 + 4
  // = 13.
  EXPECT_EQ(x->word_count, 13u);
  EXPECT_EQ(x->preview, "no heading here");
  const auto* y = by_file(entries, "y.md");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->id, "y");
  EXPECT_EQ(y->title, "Plan");
  EXPECT_EQ(y->category, "Work");
  EXPECT_EQ(by_file(entries, "intro_z.md")->title, "Deep Title") << "the first heading line anywhere decides";
  EXPECT_TRUE(fs::exists(store.data_dir / "metadata.json"));
}

TEST_F(IndexTest, ScannedTimesAreTheFileModificationTime) {
  write_file(notes() / "t_x.md", "x");
  // The first element sets the access time and the second the modification time. The 250000000
  // nanoseconds are a quarter of a second, hence .250 in the expected text.
  struct timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (notes() / "t_x.md").c_str(), times, 0), 0);
  auto entries = NoteStore::rebuild_metadata(store.data_dir).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(core::format_rfc3339(entries[0].created_at), "2023-11-14T22:13:20.250Z");
  EXPECT_EQ(entries[0].created_at, entries[0].updated_at);
}

TEST_F(IndexTest, ScanTakesOnlyLowerCaseMdFilesOneLevelDeep) {
  write_file(notes() / "a.MD", "x");
  write_file(notes() / ".md", "x");
  write_file(notes() / "b.txt", "x");
  write_file(notes() / "Work" / "Old" / "deep.md", "x");
  // The name alone decides here: this directory ends in .md and is expected among the entries.
  fs::create_directories(notes() / "d_dir.md");
  write_file(notes() / "bad_utf8.md", "\xFF\xFE text");
  auto entries = NoteStore::rebuild_metadata(store.data_dir).value();
  std::set<std::string> files;
  for (const auto& e : entries) files.insert(e.file_name);
  EXPECT_EQ(files, (std::set<std::string>{"d_dir.md", "bad_utf8.md"}));
  // Text that is not UTF-8 does not drop the file. The title falls back to the name, and the count
  // and preview are those of an empty text.
  const auto* bad = by_file(entries, "bad_utf8.md");
  EXPECT_EQ(bad->title, "utf8");
  EXPECT_EQ(bad->word_count, 0u);
  EXPECT_EQ(bad->preview, "");
}

TEST_F(IndexTest, RebuildNeverHandsOutAnIdTwiceOrOneThatIsNotAName) {
  // Three files claim the id x, and the other three would give ".", ".." and an empty id. One x is
  // kept and five entries get a UUID, so 1 + 5 = 6 different ids; which file keeps x is left open.
  write_file(notes() / "x_first.md", "1");
  write_file(notes() / "Work" / "x_second.md", "2");
  write_file(notes() / "Home" / "x.md", "3");
  write_file(notes() / "._dot.md", "4");
  write_file(notes() / ".._dotdot.md", "5");
  write_file(notes() / "_noid.md", "6");
  auto entries = NoteStore::rebuild_metadata(store.data_dir).value();
  ASSERT_EQ(entries.size(), 6u);
  std::set<std::string> ids;
  int kept_x = 0;
  for (const auto& e : entries) {
    ids.insert(e.id);
    if (e.id == "x") ++kept_x;
    else EXPECT_TRUE(core::is_uuid_text(e.id)) << e.file_name << " got " << e.id;
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(kept_x, 1);
  EXPECT_EQ(by_file(entries, "._dot.md")->title, "dot");
}

TEST_F(IndexTest, DamagedIndexIsMovedAsideAndRebuilt) {
  for (const std::string damaged : {"{}", "this is not JSON", "", "{\"notes\": [{\"id\": \"q\"}]}"}) {
    SCOPED_TRACE(damaged);
    test_support::TempDir dir;
    NoteStore s{dir.path() / "config", dir.path() / "data"};
    write_file(s.data_dir / "metadata.json", damaged);
    write_file(s.notes_dir() / "n_Kept.md", "text");
    auto entries = s.load_metadata();
    ASSERT_TRUE(entries.ok()) << entries.error().debug();
    ASSERT_EQ(entries.value().size(), 1u);
    EXPECT_EQ(entries.value()[0].title, "Kept");
    const auto backups = corrupt_backups(s.data_dir);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(s.data_dir / backups[0]), damaged);
    EXPECT_EQ(nlohmann::json::parse(read_file(s.data_dir / "metadata.json"))["notes"].size(), 1u);
  }
}

TEST_F(IndexTest, SecondDamagedIndexInOneSecondKeepsTheFirstBackup) {
  write_file(store.data_dir / "metadata.json", "first");
  ASSERT_TRUE(store.load_metadata().ok());
  // The first load has saved a rebuilt index by now, and this damages it again. If the backup name
  // repeated within one second, the second rename would replace the first backup and "first" would
  // be missing.
  write_file(store.data_dir / "metadata.json", "second");
  ASSERT_TRUE(store.load_metadata().ok());
  std::set<std::string> contents;
  for (const auto& b : corrupt_backups(store.data_dir)) contents.insert(read_file(store.data_dir / b));
  EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST_F(IndexTest, IndexThatIsNotUtf8FailsAndStaysUntouched) {
  const std::string bytes = "{\"notes\": [\xFF]}";
  write_file(store.data_dir / "metadata.json", bytes);
  for (auto result : {store.load_metadata(), store.list_notes()}) {
    EXPECT_APP_ERROR(result, "io");
  }
  EXPECT_EQ(read_file(store.data_dir / "metadata.json"), bytes);
  EXPECT_TRUE(corrupt_backups(store.data_dir).empty());
}

TEST_F(IndexTest, DamagedIndexThatCannotBeMovedAsideIsNotOverwritten) {
  // A data directory whose path leaves room for "metadata.json" but not for
  // the longer backup name: the rename fails with a name too long.
  fs::path deep = tmp.path();
  while (deep.native().size() + 200 < 4070) deep /= std::string(199, 'd');
  // The loop adds 200 bytes a turn, a slash and 199 letters, and this last part fills up to
  // exactly 4070. With /metadata.json that makes 4084 bytes, within the Linux limit of 4096
  // including the closing null; the backup name adds 37 and gives 4107, which is too long.
  deep /= std::string(4070 - deep.native().size() - 1, 'e');
  ASSERT_EQ(deep.native().size(), 4070u);
  NoteStore s{tmp.path() / "config", deep};
  write_file(deep / "metadata.json", "damaged");
  testing::internal::CaptureStderr();
  auto result = s.load_metadata();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_APP_ERROR(result, "io");
  EXPECT_EQ(read_file(deep / "metadata.json"), "damaged");
  EXPECT_NE(err.find("failed to back up corrupt metadata " + (deep / "metadata.json").string() + ": "),
            std::string::npos)
      << err;
}

TEST_F(IndexTest, EmptyIndexWithNoteFilesIsRebuiltByEnsureStorageOnly) {
  write_file(store.data_dir / "metadata.json", "{\"notes\": []}");
  write_file(notes() / "Deep" / "n_Found.md", "x");
  EXPECT_TRUE(store.load_metadata().value().empty());
  ASSERT_TRUE(store.ensure_storage().ok());
  auto entries = store.load_metadata().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].category, "Deep");
}

// The list rebuilds a missing index on a worker while the main thread may
// create a note. A named pipe among the note files holds the worker's scan
// until the creation is through, so the two interleave the same way on every
// run: the scan has passed the folder the new note lands in before the note
// exists, and its index is the later save.
TEST_F(IndexTest, ARebuildBesideANoteCreationKeepsTheNewNote) {
  write_file(notes() / "old_Earlier.md", "# Earlier\n");
  fs::create_directories(notes() / "Slow");
  const fs::path pipe = notes() / "Slow" / "p_Pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_FALSE(fs::exists(store.metadata_path()));

  auto listed = std::async(std::launch::async, [this] { return store.list_notes(); });
  // Opening the pipe for writing without waiting succeeds once the scan has
  // it open for reading; the scan then waits for the end of its text.
  int writer = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       writer < 0 && std::chrono::steady_clock::now() < deadline;) {
    // Without O_NONBLOCK the open would wait for a reader. With it, the open fails until the scan
    // has the other end open, so the loop tries again every 2 ms for up to 20 seconds.
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(writer, 0) << "the list never reached the pipe";
  // Removing the name leaves the two open ends joined, so the worker stays held until writer is
  // closed.
  fs::remove(pipe);  // the creation's own rebuild must not wait on it

  // This must return before the pipe is closed, as closing is what lets the older scan finish and
  // save.
  const auto created = create("New", "fresh");
  ::close(writer);
  auto list = listed.get();
  ASSERT_TRUE(list.ok()) << list.error().debug();

  std::set<std::string> indexed, shown;
  const auto entries = store.load_metadata().value();
  for (const auto& e : entries) indexed.insert(e.id);
  for (const auto& e : list.value()) shown.insert(e.id);
  EXPECT_TRUE(indexed.contains(created.id)) << "the rebuild's later save dropped the new note";
  EXPECT_TRUE(indexed.contains("old"));
  EXPECT_EQ(shown, (std::set<std::string>{"old", created.id}));
}

TEST_F(IndexTest, OffsetTimesAreWrittenBackInUtc) {
  write_file(notes() / "a_T.md", "x");
  write_file(store.data_dir / "metadata.json",
             "{\"notes\": [{\"id\": \"a\", \"title\": \"T\", \"fileName\": \"a_T.md\", "
             "\"createdAt\": \"2025-03-01T10:00:00+08:00\", \"updatedAt\": \"2025-03-01T10:00:00+08:00\", "
             "\"wordCount\": 1, \"preview\": \"x\"}]}");
  // Creating a note writes the whole index again, and the old entry's 10:00 at +08:00 becomes
  // 02:00 UTC. That entry stays first, so position 0 is still a.
  create("other", "y");
  const auto j = index_json();
  EXPECT_EQ(j["notes"][0]["createdAt"], "2025-03-01T02:00:00Z");
  EXPECT_EQ(j["notes"][0]["category"], "");
}

}  // namespace
}  // namespace store_test
