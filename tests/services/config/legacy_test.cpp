/*
 * Checks how settings and notes from an older data folder are taken over, using real files in a
 * sandbox. One group of tests hands rescue_loose_legacy_notes a legacy folder and a data folder
 * and looks at which loose notes end up under notes. The other goes through default_store and
 * load_config, where the import and the rescue happen in the course of a load. The tests build the
 * file tree first, make the call, then read the disk back, so what passes from one load to the
 * next is what lies on disk.
 */
#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "services/notes/legacy.hpp"
#include "services/notes/note_store.hpp"

namespace sn = services::notes;
using config_test::read_file;
using config_test::write_file;
namespace fs = std::filesystem;

namespace {

// Each pair is category first, file name second, and the id comes from the position: {"Work",
// "a.md"} at index 0 becomes id n0 in category Work. Values are pasted in unescaped, so they must
// hold no quotes or backslashes.
std::string index_with(const std::vector<std::pair<std::string, std::string>>& notes) {
  std::string out = R"({"notes":[)";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out += (i ? "," : "");
    out += R"({"id":"n)" + std::to_string(i) + R"(","title":"t","fileName":")" + notes[i].second +
           R"(","category":")" + notes[i].first +
           R"(","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z","wordCount":1,"preview":"p"})";
  }
  return out + "]}";
}

std::string json_quoted(const std::string& s) { return nlohmann::json(s).dump(); }

}  // namespace

class LooseNotes : public config_test::SandboxTest {
 protected:
  fs::path legacy() const { return home / "Documents" / "青简"; }
  fs::path dir() const { return root() / "mine"; }
};

// A readable index is the full list of what may move, so loose.md stays because it is not listed.
// A listed note goes from category/name to notes/category/name, but an absent file, a directory
// and a name already taken under notes are passed over without stopping the rest.
TEST_F(LooseNotes, TheLegacyIndexAloneDecides) {
  write_file(legacy() / "metadata.json",
             index_with({{"Work", "a.md"}, {"", "top.md"}, {"", "missing.md"}, {"", "folder.md"}, {"", "taken.md"},
                         {"..", "x.md"}, {"Work", "../escape.md"}}));
  write_file(dir() / "Work" / "a.md", "a");
  write_file(dir() / "top.md", "top");
  fs::create_directories(dir() / "folder.md");
  write_file(dir() / "taken.md", "loose");
  write_file(dir() / "notes" / "taken.md", "kept");
  write_file(dir() / "loose.md", "not listed");
  // The two refused entries must point at files that exist, or the refusal would prove nothing:
  // category ".." with x.md leads to this file, and Work/../escape.md to the one written next.
  write_file(root() / "x.md", "outside");
  write_file(dir() / "escape.md", "escape");

  sn::rescue_loose_legacy_notes(legacy(), dir());
  EXPECT_EQ(read_file(dir() / "notes" / "Work" / "a.md"), "a");
  EXPECT_EQ(read_file(dir() / "notes" / "top.md"), "top");
  EXPECT_FALSE(fs::exists(dir() / "Work" / "a.md"));
  EXPECT_TRUE(fs::is_directory(dir() / "folder.md"));
  EXPECT_FALSE(fs::exists(dir() / "notes" / "folder.md"));
  EXPECT_EQ(read_file(dir() / "taken.md"), "loose");
  EXPECT_EQ(read_file(dir() / "notes" / "taken.md"), "kept");
  EXPECT_EQ(read_file(dir() / "loose.md"), "not listed");
  // Names from the index that are not single names are refused.
  EXPECT_EQ(read_file(root() / "x.md"), "outside");
  EXPECT_EQ(read_file(dir() / "escape.md"), "escape");
  EXPECT_FALSE(fs::exists(dir() / "notes" / "x.md"));
  EXPECT_FALSE(fs::exists(dir() / "notes" / "escape.md"));
}

// An index that parses but lists no notes still counts as usable, so there is no fallback scan,
// which would have moved x.md.
TEST_F(LooseNotes, AnEmptyIndexMovesNothing) {
  write_file(legacy() / "metadata.json", R"({"notes":[]})");
  write_file(dir() / "x.md", "x");
  sn::rescue_loose_legacy_notes(legacy(), dir());
  EXPECT_TRUE(fs::exists(dir() / "x.md"));
  EXPECT_FALSE(fs::exists(dir() / "notes"));
}

// The scan takes over when the index is absent, is not JSON or holds an incomplete note record. It
// collects .md files from the folder and its direct subfolders, so Work/z.md becomes
// notes/Work/z.md.
TEST_F(LooseNotes, WithoutAUsableIndexOneLevelIsScanned) {
  for (const char* index : {"", "not json", R"({"notes":[{"id":"x"}]})"}) {
    // Each round needs empty folders, because creating the links below throws if their names are
    // still in use.
    fs::remove_all(dir());
    fs::remove_all(legacy());
    if (*index) write_file(legacy() / "metadata.json", index);
    // Left alone for different reasons: extension, upper-case extension, hidden folder, three
    // folder names the scan skips, two levels of depth, and a name that has no extension for
    // std::filesystem.
    const char* stay[] = {"y.txt", "X.MD", ".hidden/q.md", "images/p.md", "updates/u.md", "backgrounds/b.md",
                          "Work/Deep/w.md", ".md"};
    for (const char* f : stay) write_file(dir() / f, f);
    write_file(dir() / "x.md", "x");
    write_file(dir() / "Work" / "z.md", "z");
    write_file(dir() / "Work" / "taken.md", "loose");
    write_file(dir() / "notes" / "Work" / "taken.md", "kept");
    write_file(root() / "outside" / "o.md", "o");
    fs::create_directory_symlink(root() / "outside", dir() / "Linked");
    fs::create_symlink(root() / "outside" / "o.md", dir() / "link.md");

    sn::rescue_loose_legacy_notes(legacy(), dir());
    EXPECT_EQ(read_file(dir() / "notes" / "x.md"), "x") << index;
    EXPECT_EQ(read_file(dir() / "notes" / "Work" / "z.md"), "z") << index;
    EXPECT_FALSE(fs::exists(dir() / "x.md"));
    EXPECT_TRUE(fs::is_directory(dir() / "Work"));
    EXPECT_EQ(read_file(dir() / "Work" / "taken.md"), "loose");
    EXPECT_EQ(read_file(dir() / "notes" / "Work" / "taken.md"), "kept");
    for (const char* f : stay) EXPECT_TRUE(fs::exists(dir() / f)) << f << " / " << index;
    // Files that resolve outside the folder are left where they are.
    EXPECT_EQ(read_file(root() / "outside" / "o.md"), "o");
    EXPECT_FALSE(fs::exists(dir() / "notes" / "Linked" / "o.md"));
    EXPECT_TRUE(fs::is_symlink(dir() / "link.md"));
    fs::remove_all(root() / "outside");
  }
}

class LegacyImport : public config_test::SandboxTest {
 protected:
  // The data folder variable outranks any dataDir in a file, so while it is set the folder chosen
  // by the import would not show.
  void SetUp() override {
    SandboxTest::SetUp();
    unset("TAMSEL_QUIREPAD_DATA_DIR");
  }
  fs::path legacy() const { return home / "Documents" / "青简"; }
  fs::path config_file() const { return config_dir / "config.json"; }
  nlohmann::json file_json() const { return nlohmann::json::parse(read_file(config_file())); }
  // The argument lands right before the closing brace, so it must be empty or start with a comma.
  // lastKnownBaseDir is included as a key that must not reach the new file.
  static std::string legacy_record(const std::string& more) {
    return R"({"globalShortcut":"Alt+N","closeToTray":false,"autostart":false,"defaultViewMode":"preview",)"
           R"("lastKnownBaseDir":"/whatever")" + more + "}";
  }
  core::Result<sn::AppConfig> load() {
    auto store = sn::default_store();
    EXPECT_TRUE(store.ok());
    return store->load_config();
  }
};

// The legacy record names no data folder, so the notes stay in place: the new config.json points
// dataDir at the legacy folder, and the shortcut marker turns up beside it.
TEST_F(LegacyImport, ConfigurationKeptInTheLegacyFolder) {
  write_file(legacy() / "config.json", legacy_record(""));
  write_file(legacy() / "metadata.json", R"({"notes":[]})");
  write_file(legacy() / "notes" / "a.md", "a");
  write_file(legacy() / ".macos-shortcut-default-v3", "marker");

  testing::internal::CaptureStderr();
  auto loaded = load();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(log, "migrating config from " + legacy().string() + " to " + config_dir.string() + "\n");
  EXPECT_EQ(loaded->global_shortcut, "Alt+N");
  EXPECT_EQ(loaded->default_view_mode, "preview");
  EXPECT_EQ(file_json()["dataDir"], legacy().string());
  EXPECT_FALSE(file_json().contains("lastKnownBaseDir"));
  EXPECT_EQ(read_file(legacy() / "notes" / "a.md"), "a");
  EXPECT_EQ(read_file(config_dir / ".macos-shortcut-default-v3"), "marker");

  // Once adopted, the legacy folder is no longer consulted.
  write_file(legacy() / "config.json", "broken now");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Because notesDir ends in notes, its parent old-store becomes the data folder and notesDir is
// dropped from the file. Legacy items move in beside the notes, and a background path inside the
// legacy folder is rewritten to follow its file.
TEST_F(LegacyImport, NotesFolderNamedNotesMovesTheRestBesideIt) {
  const fs::path target = root() / "old-store";
  write_file(legacy() / "config.json", legacy_record(",\"notesDir\":" + json_quoted((target / "notes").string()) +
                                                    ",\"backgroundImagePath\":" +
                                                    json_quoted((legacy() / "backgrounds" / "bg.png").string())));
  write_file(legacy() / "metadata.json", R"({"notes":[]})");
  write_file(legacy() / "images" / "n" / "p.png", "p");
  write_file(legacy() / "backgrounds" / "bg.png", "bg");
  write_file(target / "notes" / "a.md", "a");
  // An images folder at the target blocks the whole legacy images folder; the two are not merged,
  // although their contents do not clash.
  write_file(target / "images" / "already.png", "mine");

  testing::internal::CaptureStderr();
  auto loaded = load();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(file_json()["dataDir"], target.string());
  EXPECT_FALSE(file_json().contains("notesDir"));
  EXPECT_EQ(read_file(target / "metadata.json"), R"({"notes":[]})");
  EXPECT_EQ(read_file(target / "backgrounds" / "bg.png"), "bg");
  EXPECT_EQ(loaded->background_image_path, (target / "backgrounds" / "bg.png").string());
  // An item the target already has stays in the legacy folder.
  EXPECT_EQ(read_file(legacy() / "images" / "n" / "p.png"), "p");
  EXPECT_FALSE(fs::exists(target / "images" / "n"));
  EXPECT_EQ(read_file(target / "notes" / "a.md"), "a");
}

// A folder not named notes becomes the data folder itself, which leaves its notes one level too
// high. With no metadata.json in the legacy folder, the rescue works by scanning.
TEST_F(LegacyImport, NotesKeptLooseInTheirFolderAreRescued) {
  const fs::path folder = root() / "my notes";
  write_file(legacy() / "config.json", legacy_record(",\"notesDir\":" + json_quoted(folder.string())));
  write_file(folder / "x.md", "x");
  write_file(folder / "Work" / "y.md", "y");
  write_file(folder / "todo.txt", "t");

  testing::internal::CaptureStderr();
  auto loaded = load();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(file_json()["dataDir"], folder.string());
  EXPECT_EQ(read_file(folder / "notes" / "x.md"), "x");
  EXPECT_EQ(read_file(folder / "notes" / "Work" / "y.md"), "y");
  EXPECT_EQ(read_file(folder / "todo.txt"), "t");
}

// The error position is the end of the text: {"closeToTray":true} has 20 characters, hence column
// 20. The second attempt fails alike because the first wrote no config.json, which would have kept
// later loads away from the legacy folder.
TEST_F(LegacyImport, AnUnreadableLegacyConfigurationFailsEveryLoad) {
  write_file(legacy() / "config.json", R"({"closeToTray":true})");
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStderr();
    auto loaded = load();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, "json");
    EXPECT_EQ(loaded.error().message, "missing field `globalShortcut` at line 1 column 20");
    EXPECT_FALSE(fs::exists(config_file()));
  }
}

// The symbolic link in place of metadata.json is what makes that move fail. The failure stays with
// the one item: backgrounds still moves and the load succeeds.
TEST_F(LegacyImport, AFailedMoveIsLoggedAndTheLoadGoesOn) {
  const fs::path target = root() / "old-store";
  write_file(legacy() / "config.json", legacy_record(",\"notesDir\":" + json_quoted((target / "notes").string())));
  write_file(root() / "elsewhere" / "m.json", "{}");
  fs::create_directories(legacy());
  fs::create_symlink(root() / "elsewhere" / "m.json", legacy() / "metadata.json");
  write_file(legacy() / "backgrounds" / "bg.png", "bg");

  testing::internal::CaptureStderr();
  auto loaded = load();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_NE(log.find("failed to migrate legacy metadata.json from " + legacy().string() + " to " + target.string() +
                     ": "),
            std::string::npos)
      << log;
  EXPECT_EQ(read_file(target / "backgrounds" / "bg.png"), "bg");
  EXPECT_EQ(read_file(root() / "elsewhere" / "m.json"), "{}");
}
