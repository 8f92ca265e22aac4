#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "store_fixture.hpp"

namespace store_test {
namespace {

// The index text for one note titled `title`; titles of one length give
// files of one size, so only the inode or the time can tell them apart.
std::string index_with_title(const std::string& id, const std::string& title) {
  return R"({"notes":[{"id":")" + id + R"(","title":")" + title + R"(","fileName":")" + id +
         R"(.md","category":"","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z","wordCount":1,"preview":"x"}]})" +
         "\n";
}

struct timespec mtime_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mtim;
}

void set_mtime(const fs::path& p, struct timespec when) {
  struct timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Rewrites the file's bytes in place: same inode.
void rewrite_in_place(const fs::path& p, const std::string& text) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

class IndexCacheTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    write_file(notes() / "n1.md", "x");
    write_file(index(), index_with_title("n1", "Alpha"));
    set_mtime(index(), {1700000000, 0});
    ASSERT_EQ(title_listed(), "Alpha");
  }
  fs::path index() const { return store.data_dir / "metadata.json"; }
  std::string title_listed() const {
    auto notes = store.list_notes();
    if (!notes.ok() || notes.value().size() != 1) return "?";
    return notes.value()[0].title;
  }
};

TEST_F(IndexCacheTest, AChangeMadeOutsideTheAppIsReadAgain) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const Row rows[] = {
      {"replaced through rename, same size and time",
       [](const fs::path& p) {
         const struct timespec old = mtime_of(p);
         const fs::path tmp = p.parent_path() / "other.json";
         write_file(tmp, index_with_title("n1", "Bravo"));
         set_mtime(tmp, old);
         ASSERT_EQ(::rename(tmp.c_str(), p.c_str()), 0);
       }},
      {"rewritten in place with a new time",
       [](const fs::path& p) {
         const struct timespec old = mtime_of(p);
         rewrite_in_place(p, index_with_title("n1", "Bravo"));
         set_mtime(p, {old.tv_sec + 1, old.tv_nsec});
       }},
      {"rewritten in place at the old time but another size",
       [](const fs::path& p) {
         const struct timespec old = mtime_of(p);
         rewrite_in_place(p, index_with_title("n1", "Bravo!"));
         set_mtime(p, old);
       }},
  };
  long start = 1700001000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a version of its own, so no row can pass on what
    // the one before left in memory.
    write_file(index(), index_with_title("n1", "Alpha"));
    set_mtime(index(), {start += 1000, 0});
    ASSERT_EQ(title_listed(), "Alpha");
    row.change(index());
    const std::string seen = title_listed();
    EXPECT_TRUE(seen == "Bravo" || seen == "Bravo!") << seen;
    auto note = store.read_note("n1");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note.value().title, seen) << "reading one note sees the same index";
  }
}

TEST_F(IndexCacheTest, AnUnchangedFileIsNotParsedAgain) {
  // Same bytes count, inode and time: only the kept entries can still say
  // "Alpha", which shows the list came from memory.
  const struct timespec old = mtime_of(index());
  rewrite_in_place(index(), index_with_title("n1", "Bravo"));
  set_mtime(index(), old);
  EXPECT_EQ(title_listed(), "Alpha");
}

TEST_F(IndexCacheTest, TheAppsOwnSaveIsKeptAndAnOutsideReplacementStillWins) {
  auto saved = store.update_note("n1", SaveNoteRequest{"Charlie", "y", ""});
  ASSERT_TRUE(saved.ok()) << saved.error().debug();
  EXPECT_EQ(title_listed(), "Charlie");
  // Another program puts back an index of the same size and time.
  const struct timespec ours = mtime_of(index());
  const std::string theirs = [&] {
    std::string text = read_file(index());
    const size_t at = text.find("Charlie");
    text.replace(at, 7, "Delta!!");
    return text;
  }();
  const fs::path tmp = store.data_dir / "theirs.json";
  write_file(tmp, theirs);
  set_mtime(tmp, ours);
  ASSERT_EQ(::rename(tmp.c_str(), index().c_str()), 0);
  EXPECT_EQ(title_listed(), "Delta!!");
}

TEST_F(IndexCacheTest, AnIndexDamagedOutsideAfterBeingKeptIsStillMovedAsideAndRebuilt) {
  const struct timespec old = mtime_of(index());
  const std::string good = read_file(index());
  const fs::path tmp = store.data_dir / "broken.json";
  write_file(tmp, std::string(good.size(), '{'));
  set_mtime(tmp, old);
  ASSERT_EQ(::rename(tmp.c_str(), index().c_str()), 0);
  auto notes = store.list_notes();
  ASSERT_TRUE(notes.ok()) << notes.error().debug();
  ASSERT_EQ(notes.value().size(), 1u);
  EXPECT_EQ(notes.value()[0].title, "") << "rebuilt from the note file, which has no heading";
  bool backed_up = false;
  for (const auto& name : names_in(store.data_dir)) backed_up = backed_up || name.starts_with("metadata.corrupt-");
  EXPECT_TRUE(backed_up);
}

}  // namespace
}  // namespace store_test
