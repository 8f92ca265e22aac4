/*
 * Runs the note store's load and save against real files in a sandbox and compares the resulting
 * bytes, directories, log output and error codes. Loading is also a writing operation here: it
 * completes missing members, drops retired ones, clamps values, normalises the layout and moves
 * data when the recorded data directory differs from the store's. A test usually plants a config
 * file, calls the store and then reads the file back. Cases that must fail check that the file
 * stayed as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sandbox.hpp"
#include "services/notes/config.hpp"
#include "services/notes/note_store.hpp"

namespace sn = services::notes;
using config_test::read_file;
using config_test::write_file;
namespace fs = std::filesystem;

namespace {

// Holds just the four members a config file cannot do without. Tests add members by cutting off
// the closing brace and appending a comma, the member and a new brace.
const std::string kMinimal =
    R"({"globalShortcut":"Alt+Q","closeToTray":false,"autostart":true,"defaultViewMode":"edit"})";

// Gives a path as a quoted and escaped JSON string, ready to be spliced into a config text.
std::string json_quoted(const std::string& s) { return nlohmann::json(s).dump(); }

// Shows whether a file was replaced: an atomic write puts a new file in place by renaming, which
// changes the inode, while an untouched file keeps it. The result is 0 when the file cannot be
// examined.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class ConfigFile : public config_test::SandboxTest {
 protected:
  // Makes a new store on every call, so a later load or save in a test depends on what is on disk
  // and not on state kept in an earlier store object.
  sn::NoteStore store() {
    auto s = sn::default_store();
    EXPECT_TRUE(s.ok());
    return *s;
  }
  fs::path config_file() const { return config_dir / "config.json"; }
  nlohmann::ordered_json file_json() const { return nlohmann::ordered_json::parse(read_file(config_file())); }
};

TEST_F(ConfigFile, FreshStartWritesTheDefaultRecord) {
  fs::create_directories(config_dir);
  fs::create_directories(data_dir);
  auto loaded = store().load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;

  // The full text is compared, so member order, indentation, number format and the final line feed
  // are all part of the contract. The surface sizes and the two legacy directories are unset and
  // leave no member behind.
  const std::string expected = "{\n"
                               "  \"locale\": \"zh-CN\",\n"
                               "  \"dataDir\": " + json_quoted(data_dir.string()) + ",\n"
                               "  \"globalShortcut\": \"Ctrl+Space\",\n"
                               "  \"closeToTray\": true,\n"
                               "  \"autostart\": false,\n"
                               "  \"defaultViewMode\": \"split\",\n"
                               "  \"noteAutoSave\": true,\n"
                               "  \"noteSurfaceAutoSave\": true,\n"
                               "  \"tileColor\": \"#f6f3ec\",\n"
                               "  \"tileColorMode\": \"system\",\n"
                               "  \"theme\": \"system\",\n"
                               "  \"fontSize\": 14,\n"
                               "  \"surfaceFontSize\": 14,\n"
                               "  \"tabIndentSize\": 2,\n"
                               "  \"externalFileAutoSave\": true,\n"
                               "  \"backgroundImagePath\": \"\",\n"
                               "  \"backgroundFit\": \"cover\",\n"
                               "  \"backgroundDim\": 0.25,\n"
                               "  \"backgroundBlur\": 0.0,\n"
                               "  \"backgroundScale\": 1.0,\n"
                               "  \"backgroundPositionX\": 50.0,\n"
                               "  \"backgroundPositionY\": 50.0,\n"
                               "  \"rememberSurfaceSize\": true,\n"
                               "  \"tileCtrlClose\": true,\n"
                               "  \"tileDoubleClickToEdit\": false,\n"
                               "  \"tileSaveReturnsToPin\": false,\n"
                               "  \"tileRenderMarkdown\": false,\n"
                               "  \"renderHtmlMarkdown\": false,\n"
                               "  \"splitScrollSync\": true,\n"
                               "  \"toggleVisibilityShortcut\": \"\",\n"
                               "  \"openAtCursor\": true\n"
                               "}\n";
  EXPECT_EQ(read_file(config_file()), expected);
  EXPECT_TRUE(fs::is_directory(data_dir / "notes"));
  EXPECT_FALSE(fs::exists(config_dir / "config.json.tmp"));
  EXPECT_EQ(loaded->data_dir, data_dir.string());
  // The returned record must serialise to the bytes on disk, so the caller and the file agree
  // after the first load.
  EXPECT_EQ(sn::config_file_text(*loaded), expected);
}

TEST_F(ConfigFile, FreshStartWithoutVariablesUsesTheUserDirectories) {
  // With both variables gone, the config file must land under the sandbox's xdg-config directory
  // and the data under the user's Documents directory.
  unset("TAMSEL_QUIREPAD_CONFIG_DIR");
  unset("TAMSEL_QUIREPAD_DATA_DIR");
  auto loaded = store().load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const fs::path file = root() / "xdg-config" / "tamsel-quirepad" / "config.json";
  ASSERT_TRUE(fs::exists(file));
  const fs::path documents = home / "Documents" / "青简";
  EXPECT_EQ(nlohmann::json::parse(read_file(file))["dataDir"], documents.string());
  EXPECT_TRUE(fs::is_directory(documents / "notes"));
}

TEST_F(ConfigFile, MinimalFileIsCompletedAndRetiredKeysDisappear) {
  // The file mixes the four required members with two legacy directories and two unknown names.
  // "FontSize" differs from "fontSize" in case alone and still counts as unknown, so its 30 is
  // ignored and the default 14 is written.
  write_file(config_file(), R"({"globalShortcut":"Alt+Q","closeToTray":false,"autostart":true,)"
                            R"("defaultViewMode":"edit","notesDir":"/old/notes","lastKnownBaseDir":"/old",)"
                            R"("FontSize":30,"retired":{"x":1}})");
  auto loaded = store().load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const auto j = file_json();
  EXPECT_EQ(j.size(), 31u);
  EXPECT_EQ(j["globalShortcut"], "Alt+Q");
  EXPECT_EQ(j["fontSize"], 14);
  EXPECT_EQ(j["dataDir"], data_dir.string());
  for (const char* gone : {"notesDir", "lastKnownBaseDir", "FontSize", "retired"}) EXPECT_FALSE(j.contains(gone));
  EXPECT_EQ(sn::config_file_text(*loaded), read_file(config_file()));
}

TEST_F(ConfigFile, TabIndentIsClampedOnLoadAndSave) {
  struct Row {
    std::uint32_t stored, expected;
  };
  // Values are held to the range 1 to 8: 0 rises to 1, 9 and 12 fall to 8, and so does the largest
  // 32-bit number. The range ends themselves stay unchanged.
  const Row rows[] = {{0, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {12, 8}, {4294967295u, 8}};
  for (const Row& row : rows) {
    // For a stored 9 this yields the minimal file ending in ,"tabIndentSize":9} and the load must
    // return 8 and also write 8 back to the file.
    write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) +
                                  ",\"tabIndentSize\":" + std::to_string(row.stored) + "}");
    auto loaded = store().load_config();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->tab_indent_size, row.expected) << row.stored;
    EXPECT_EQ(file_json()["tabIndentSize"], row.expected) << row.stored;

    // The same rows go through saving, where the value comes from the caller's record. The
    // returned record must carry the clamped value as well as the file.
    sn::AppConfig sent;
    sent.tab_indent_size = row.stored;
    auto saved = store().save_config(sent);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->tab_indent_size, row.expected) << row.stored;
    EXPECT_EQ(file_json()["tabIndentSize"], row.expected) << row.stored;
  }
}

TEST_F(ConfigFile, UnreadableFilesFailEveryLoadAndStayUntouched) {
  struct Row {
    std::string bytes;
    std::string code;
    std::string message;
  };
  // The columns are exact. The minimal text has 88 bytes, 87 without its brace, and the 13 bytes
  // of ,"theme":null bring the end of the null to column 100. The last row has the code "io"
  // because its bytes are not valid UTF-8, which is reported ahead of the members it lacks.
  const Row rows[] = {
      {"{oops", "json", "key must be a string at line 1 column 2"},
      {"{}", "json", "missing field `globalShortcut` at line 1 column 2"},
      {"", "json", "EOF while parsing a value at line 1 column 0"},
      {kMinimal.substr(0, kMinimal.size() - 1) + R"(,"theme":null})", "json",
       "invalid type: null, expected a string at line 1 column 100"},
      {"{\"globalShortcut\":\"\xff\"}", "io", "stream did not contain valid UTF-8"},
  };
  for (const Row& row : rows) {
    write_file(config_file(), row.bytes);
    // The second attempt shows that the first failure neither repaired the file nor replaced it
    // with defaults.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto loaded = store().load_config();
      ASSERT_FALSE(loaded.ok()) << row.bytes;
      EXPECT_EQ(loaded.error().code, row.code) << row.bytes;
      EXPECT_EQ(loaded.error().message, row.message) << row.bytes;
      EXPECT_EQ(read_file(config_file()), row.bytes);
    }
  }
}

TEST_F(ConfigFile, LoadRewritesOnlyWhenTheBytesWouldChange) {
  ASSERT_TRUE(store().load_config().ok());
  // The first load has written the normal form, so the second finds nothing to change and must
  // leave the inode alone.
  const ino_t first = inode_of(config_file());
  ASSERT_TRUE(store().load_config().ok());
  EXPECT_EQ(inode_of(config_file()), first);

  // Same record, other layout: normalised on the next load.
  write_file(config_file(), file_json().dump());
  // The compact text holds the same members without indentation or final line feed. The load
  // compares bytes and not values, so this file has to be replaced.
  const ino_t compact = inode_of(config_file());
  ASSERT_TRUE(store().load_config().ok());
  EXPECT_NE(inode_of(config_file()), compact);
  EXPECT_EQ(read_file(config_file()).back(), '\n');
}

TEST_F(ConfigFile, SaveRecordsTheStoresDataDirectory) {
  sn::AppConfig sent;
  // The caller's directory must be overruled: the store records its own, both in the returned
  // record and in the file.
  sent.data_dir = "/somewhere/else";
  sent.theme = "dark";
  // An optional member that is set has to survive the save and the following load, which the final
  // comparison of whole records covers.
  sent.surface_width = 640;
  auto saved = store().save_config(sent);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved->data_dir, data_dir.string());
  EXPECT_EQ(saved->theme, "dark");
  EXPECT_EQ(sn::config_file_text(*saved), read_file(config_file()));
  EXPECT_TRUE(fs::is_directory(data_dir / "notes"));
  auto loaded = store().load_config();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, *saved);
}

TEST_F(ConfigFile, UnsafeDataDirectoryWritesNothing) {
  set("TAMSEL_QUIREPAD_DATA_DIR", "/");
  // The root directory is refused as a data directory before anything is written, so no config
  // file appears.
  auto loaded = store().load_config();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().code, "unsafePath");
  EXPECT_EQ(loaded.error().message, "不能将磁盘根目录设为数据目录，请选择一个子文件夹");
  EXPECT_FALSE(fs::exists(config_file()));

  // Saving is refused in the same way, and here an existing file shows that its content is kept.
  write_file(config_file(), kMinimal);
  auto saved = store().save_config(sn::AppConfig{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, "unsafePath");
  EXPECT_EQ(read_file(config_file()), kMinimal);
}

TEST_F(ConfigFile, RelocationFollowsAChangedDataDirectory) {
  const fs::path old_dir = root() / "old-data";
  write_file(old_dir / "metadata.json", R"({"notes":[]})");
  write_file(old_dir / "notes" / "Work" / "a.md", "# A");
  write_file(old_dir / "images" / "n1" / "p.png", "png");
  write_file(old_dir / "backgrounds" / "bg-1.png", "bg");
  write_file(old_dir / "keep.txt", "not an item");
  write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) + ",\"dataDir\":" + json_quoted(old_dir.string()) +
                                ",\"backgroundImagePath\":" + json_quoted((old_dir / "backgrounds/bg-1.png").string()) +
                                "}");
  // The new directory may already hold a configuration and the marker.
  write_file(data_dir / "config.json", "{}");
  // Neither of these two files counts as content that would block a relocation.
  write_file(data_dir / ".macos-shortcut-default-v3", "");

  testing::internal::CaptureStderr();
  auto loaded = store().load_config();
  // The capture is ended before any assertion can leave the test, otherwise stderr would remain
  // redirected.
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(log, "data dir relocated, migrating from " + old_dir.string() + " to " + data_dir.string() + "\n");
  EXPECT_EQ(read_file(data_dir / "metadata.json"), R"({"notes":[]})");
  EXPECT_EQ(read_file(data_dir / "notes" / "Work" / "a.md"), "# A");
  EXPECT_EQ(read_file(data_dir / "images" / "n1" / "p.png"), "png");
  EXPECT_EQ(read_file(data_dir / "backgrounds" / "bg-1.png"), "bg");
  // The old items must be gone, which tells a move from a copy.
  for (const char* item : {"metadata.json", "notes", "images", "backgrounds"}) EXPECT_FALSE(fs::exists(old_dir / item));
  EXPECT_EQ(read_file(old_dir / "keep.txt"), "not an item");
  EXPECT_EQ(loaded->background_image_path, (data_dir / "backgrounds" / "bg-1.png").string());
  EXPECT_EQ(file_json()["dataDir"], data_dir.string());
  EXPECT_EQ(file_json()["backgroundImagePath"], (data_dir / "backgrounds" / "bg-1.png").string());

  // Done once: the next load finds the file in line.
  testing::internal::CaptureStderr();
  // The first load recorded the new directory, so the second sees no difference and logs nothing.
  ASSERT_TRUE(store().load_config().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConfigFile, NoRelocationIntoADirectoryWithContent) {
  const fs::path old_dir = root() / "old-data";
  write_file(old_dir / "notes" / "a.md", "old");
  // A note already in the new directory blocks the whole move, so two sets of notes are not
  // merged. The load still succeeds, logs nothing and records the new directory.
  write_file(data_dir / "notes" / "b.md", "new");
  write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) + ",\"dataDir\":" + json_quoted(old_dir.string()) + "}");
  testing::internal::CaptureStderr();
  auto loaded = store().load_config();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(read_file(old_dir / "notes" / "a.md"), "old");
  EXPECT_FALSE(fs::exists(data_dir / "notes" / "a.md"));
  EXPECT_EQ(file_json()["dataDir"], data_dir.string());
}

TEST_F(ConfigFile, SpellingsOfTheSameDirectoryAreNoRelocation) {
  fs::create_directories(data_dir);
  fs::create_directory_symlink(data_dir, root() / "data-link");
  // A trailing slash, a doubled slash with a dot and a symlink all lead to the same directory.
  // Comparing the plain strings would take them for a relocation, so the paths must be compared by
  // what they refer to. The recorded spelling is still replaced by the store's own.
  const std::string spellings[] = {data_dir.string() + "/", data_dir.string() + "//.", (root() / "data-link").string()};
  for (const std::string& spelling : spellings) {
    write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) + ",\"dataDir\":" + json_quoted(spelling) + "}");
    testing::internal::CaptureStderr();
    auto loaded = store().load_config();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << spelling;
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(file_json()["dataDir"], data_dir.string()) << spelling;
  }

  // A recorded directory that no longer exists moves nothing either.
  write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) + ",\"dataDir\":\"/gone/away\"}");
  // With the target directory removed, existing content cannot be what stops the move, so it has
  // to be the missing source.
  fs::remove_all(data_dir);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(store().load_config().ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(file_json()["dataDir"], data_dir.string());
}

TEST_F(ConfigFile, RelocationNeverReachesThroughALinkedItem) {
  const fs::path old_dir = root() / "old-data";
  const fs::path elsewhere = root() / "elsewhere";
  write_file(elsewhere / "x.md", "someone else's");
  fs::create_directories(old_dir);
  // The notes item is a link to a directory outside the old one. Moving its content would take
  // files from elsewhere, so this item must fail while the load as a whole succeeds.
  fs::create_directory_symlink(elsewhere, old_dir / "notes");
  write_file(old_dir / "metadata.json", "{}");
  write_file(config_file(), kMinimal.substr(0, kMinimal.size() - 1) + ",\"dataDir\":" + json_quoted(old_dir.string()) + "}");

  testing::internal::CaptureStderr();
  auto loaded = store().load_config();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // Matches just the fixed beginning of the log line, and leaves the reason after the colon open.
  EXPECT_NE(log.find("failed to migrate notes from " + old_dir.string() + " to " + data_dir.string() + ": "),
            std::string::npos)
      << log;
  // The other items still move; the linked one stays, and so does its target.
  EXPECT_EQ(read_file(data_dir / "metadata.json"), "{}");
  EXPECT_TRUE(fs::is_symlink(old_dir / "notes"));
  EXPECT_EQ(read_file(elsewhere / "x.md"), "someone else's");
  EXPECT_FALSE(fs::exists(data_dir / "notes" / "x.md"));
}
