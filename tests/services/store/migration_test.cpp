/*
 * Tests moving the store's data to another directory. SetUp fills a store with the four items that
 * move (notes, images, backgrounds and metadata.json), a file that must stay behind, and a
 * configuration whose background lies inside the data directory. migrate_data_to hands back a new
 * store for the target while store keeps its old paths, so a test can look at both sides. Refusals
 * and failures are checked by comparing the configuration's bytes and reading the note at its old
 * place.
 */
#include <stdlib.h>

#include <map>

#include "services/notes/config.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

class MigrationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    note = create("moved", "text of the note", "Work");
    ASSERT_TRUE(store.save_image(note.id, "png bytes", "png").ok());
    write_file(store.data_dir / "backgrounds" / "bg-1.png", "bg");
    write_file(store.data_dir / "unrelated.txt", "not ours");
    auto config = store.load_config().value();
    // The path is stored in full, so a move has to rewrite it, or the configuration would name a
    // file that is gone.
    config.background_image_path = (store.data_dir / "backgrounds" / "bg-1.png").string();
    ASSERT_TRUE(store.save_config(config).ok());
  }

  services::notes::AppConfig config() const { return store.load_config().value(); }
  // Gives the raw text rather than the parsed configuration, so that even a change that parses the
  // same is noticed.
  std::string config_bytes() const { return read_file(store.config_path()); }

  services::notes::Note note;
};

TEST_F(MigrationTest, MovesTheFourItemsAndPointsTheConfigurationThere) {
  // Neither new nor tamsel exists yet, so the move also has to create the parent directory.
  const fs::path target = tmp.path() / "new" / "tamsel";
  auto moved = store.migrate_data_to(target);
  ASSERT_TRUE(moved.ok()) << moved.error().debug();
  EXPECT_EQ(moved.value().data_dir, target);
  EXPECT_EQ(moved.value().config_dir, store.config_dir);

  const NoteStore next = moved.value();
  EXPECT_EQ(next.read_note(note.id).value().content, "text of the note");
  EXPECT_EQ(names_in(target / "images" / note.id).size(), 1u);
  const auto cfg = next.load_config().value();
  EXPECT_EQ(cfg.data_dir, target.string());
  EXPECT_EQ(cfg.background_image_path, (target / "backgrounds" / "bg-1.png").string());

  EXPECT_EQ(names_in(store.data_dir), std::set<std::string>{"unrelated.txt"}) << "only the four items go";
  EXPECT_FALSE(fs::exists(target / "unrelated.txt"));
}

TEST_F(MigrationTest, TheSameDirectoryByAnyNameChangesNothing) {
  fs::create_directory_symlink(store.data_dir, tmp.path() / "link");
  const std::string before = config_bytes();
  // These name one place as it stands, with a slash at the end, and through a link. Compared as
  // plain text, the last two would look like new targets. The result keeps the store's own
  // spelling of the path.
  for (const fs::path& same : {store.data_dir, fs::path(store.data_dir.string() + "/"), tmp.path() / "link"}) {
    SCOPED_TRACE(same.string());
    auto result = store.migrate_data_to(same);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().data_dir, store.data_dir);
  }
  EXPECT_EQ(config_bytes(), before);
  EXPECT_TRUE(fs::exists(store.data_dir / "metadata.json"));
}

TEST_F(MigrationTest, RefusedTargetsLeaveEverythingAsItWas) {
  // The next three directories each hold a different sign of existing data: a note file without an
  // index, an index with an entry but no note files, and an index that cannot be parsed and so
  // does not pass as empty. An index with an empty list is accepted, as a later test shows.
  fs::create_directories(tmp.path() / "full" / "notes");
  write_file(tmp.path() / "full" / "notes" / "theirs.md", "someone's note");
  write_file(tmp.path() / "indexed" / "metadata.json",
             read_file(store.data_dir / "metadata.json"));
  write_file(tmp.path() / "damaged" / "metadata.json", "not json");
  struct Case {
    fs::path target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {store.data_dir / "inner", "新数据目录不能位于当前数据目录内部，请选择其他位置"},
      {store.data_dir / "notes" / "deeper", "新数据目录不能位于当前数据目录内部，请选择其他位置"},
      {"/", "不能将磁盘根目录设为数据目录，请选择一个子文件夹"},
      {tmp.path() / "full", "新数据目录中已有笔记数据，请选择一个空文件夹"},
      {tmp.path() / "indexed", "新数据目录中已有笔记数据，请选择一个空文件夹"},
      {tmp.path() / "damaged", "新数据目录中已有笔记数据，请选择一个空文件夹"},
  };
  const std::string before = config_bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto result = store.migrate_data_to(c.target);
    EXPECT_APP_ERROR(result, "unsafePath");
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_TRUE(result.error().details.empty());
  }
  EXPECT_FALSE(fs::exists(store.data_dir / "inner"));
  EXPECT_EQ(read_file(tmp.path() / "full" / "notes" / "theirs.md"), "someone's note");
  EXPECT_EQ(names_in(tmp.path() / "full"), std::set<std::string>{"notes"});
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(store.read_note(note.id).value().content, "text of the note");
}

// Every opening of the store takes the directory the environment names
// again, so the notes must stay in it: moved out, the list would read an
// emptied folder while "config.json" named another.
TEST_F(MigrationTest, ADirectoryTheEnvironmentNamesIsNeverMovedOutOf) {
  // The copy is needed because setenv may change the text getenv points to. The variable must be
  // set when the test starts, as a std::string cannot be made from a null pointer.
  const std::string saved = getenv("TAMSEL_QUIREPAD_DATA_DIR");
  fs::create_directory_symlink(store.data_dir, tmp.path() / "link");
  const fs::path target = tmp.path() / "new" / "tamsel";
  const std::string before = config_bytes();
  const std::set<std::string> items = names_in(store.data_dir);
  // White space around the value, a slash at the end and a link must all be seen through, or the
  // store would not notice that the variable names this directory.
  for (const std::string& value :
       {store.data_dir.string(), " " + store.data_dir.string() + "/\t", (tmp.path() / "link").string()}) {
    SCOPED_TRACE(value);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", value.c_str(), 1);
    auto result = store.migrate_data_to(target);
    EXPECT_APP_ERROR(result, "dataDirFromEnvironment");
    EXPECT_EQ(result.error().details, (std::map<std::string, std::string>{{"variable", "TAMSEL_QUIREPAD_DATA_DIR"}}));
    EXPECT_NE(result.error().message.find("TAMSEL_QUIREPAD_DATA_DIR"), std::string::npos);
  }
  // The loop uses only EXPECT, which carries on after a failed check, so the old value is still
  // put back.
  setenv("TAMSEL_QUIREPAD_DATA_DIR", saved.c_str(), 1);
  EXPECT_FALSE(fs::exists(target.parent_path()));
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(names_in(store.data_dir), items);
  EXPECT_EQ(store.read_note(note.id).value().content, "text of the note");
}

TEST_F(MigrationTest, ToTheParentFolderTheItemsLandBesideTheOldFolder) {
  // This is the reverse of a target inside the data directory: the old folder lies inside the
  // target, and that is allowed.
  const fs::path parent = store.data_dir.parent_path();
  auto moved = store.migrate_data_to(parent);
  ASSERT_TRUE(moved.ok()) << moved.error().debug();
  EXPECT_EQ(moved.value().read_note(note.id).value().content, "text of the note");
  EXPECT_TRUE(fs::exists(parent / "notes" / "Work" / note.file_name));
  EXPECT_EQ(names_in(store.data_dir), std::set<std::string>{"unrelated.txt"});
}

TEST_F(MigrationTest, MissingItemsAreSkippedAndExistingOnesMerged) {
  fs::remove_all(store.data_dir / "images");
  fs::remove_all(store.data_dir / "backgrounds");
  const fs::path target = tmp.path() / "target";
  write_file(target / "metadata.json", "{\"notes\": []}");
  write_file(target / "backgrounds" / "theirs.png", "kept");
  auto moved = store.migrate_data_to(target);
  ASSERT_TRUE(moved.ok()) << moved.error().debug();
  EXPECT_EQ(moved.value().list_notes().value().size(), 1u) << "the empty index there was replaced";
  EXPECT_EQ(read_file(target / "backgrounds" / "theirs.png"), "kept");
  EXPECT_FALSE(fs::exists(target / "images"));
}

TEST_F(MigrationTest, BackgroundOutsideTheDataDirectoryKeepsItsPath) {
  // No file is made at this path; only the text in the configuration is compared.
  const std::string elsewhere = (tmp.path() / "pictures" / "wall.png").string();
  auto cfg = config();
  cfg.background_image_path = elsewhere;
  ASSERT_TRUE(store.save_config(cfg).ok());
  auto moved = store.migrate_data_to(tmp.path() / "target");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved.value().load_config().value().background_image_path, elsewhere);
}

TEST_F(MigrationTest, AFailedCopyLeavesTheCurrentDirectoryAndConfigurationAlone) {
  const fs::path target = tmp.path() / "target";
  // A plain file named images stands where a directory is needed, so the copy fails although the
  // target holds no notes. The old items must still be in place then, which means none may be
  // removed before the copying has succeeded.
  write_file(target / "images", "a file where the images directory would go");
  const std::string before = config_bytes();
  auto result = store.migrate_data_to(target);
  EXPECT_APP_ERROR(result, "io");
  EXPECT_EQ(config_bytes(), before);
  EXPECT_EQ(store.read_note(note.id).value().content, "text of the note");
  EXPECT_TRUE(fs::exists(store.data_dir / "images" / note.id));
}

}  // namespace
}  // namespace store_test
