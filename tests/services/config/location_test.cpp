/*
 * Pins down where the configuration and data folders are looked for and which data folders are
 * refused. Tables of rows set environment variables and write small files, then ask
 * default_config_dir, user_documents_dir or default_store for the resulting path. Since
 * default_store combines the other lookups, its rows depend on the whole chain of sources, and
 * each row has to clear what the one before it left behind. The last test needs no files, as it
 * judges path strings alone.
 */
#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "services/notes/location.hpp"
#include "services/notes/note_store.hpp"

namespace sn = services::notes;
using config_test::write_file;
namespace fs = std::filesystem;

class Location : public config_test::SandboxTest {};

TEST_F(Location, ConfigurationDirectory) {
  struct Row {
    std::string name;
    std::optional<std::string> override_var;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    fs::path expected;
  };
  const Row rows[] = {
      {"override as given", "/tmp/cfg", "/xdg", "/h", "/tmp/cfg"},
      {"override trimmed of Unicode space", "\u3000 /tmp/cfg \u00a0\n", "/xdg", "/h", "/tmp/cfg"},
      {"relative override kept relative", "rel/cfg", "/xdg", "/h", "rel/cfg"},
      {"white space only is no override", " \u2003\t", "/xdg", "/h", "/xdg/tamsel-quirepad"},
      {"invalid text is no override", "/tmp/\xff", "/xdg", "/h", "/xdg/tamsel-quirepad"},
      {"unset override, absolute XDG", std::nullopt, "/xdg", "/h", "/xdg/tamsel-quirepad"},
      {"relative XDG ignored", std::nullopt, "xdg", "/h", "/h/.config/tamsel-quirepad"},
      {"empty XDG ignored", std::nullopt, "", "/h", "/h/.config/tamsel-quirepad"},
      {"no XDG", std::nullopt, std::nullopt, "/h", "/h/.config/tamsel-quirepad"},
  };
  for (const Row& row : rows) {
    // Absent values are unset explicitly, or a row would inherit the variable from the row above.
    if (row.override_var) set("TAMSEL_QUIREPAD_CONFIG_DIR", *row.override_var);
    else unset("TAMSEL_QUIREPAD_CONFIG_DIR");
    if (row.xdg) set("XDG_CONFIG_HOME", *row.xdg);
    else unset("XDG_CONFIG_HOME");
    if (row.home) set("HOME", *row.home);
    auto dir = sn::default_config_dir();
    ASSERT_TRUE(dir.ok()) << row.name;
    EXPECT_EQ(*dir, row.expected) << row.name;
  }
}

// The first source to give a folder wins: the variable, config.json in the configuration folder,
// the first legacy folder that holds a config.json, then 青简 under the documents folder. Within a
// file a string dataDir, even an empty one, beats notesDir. An ordinary configuration file that is
// broken or has neither key is passed over, whereas a legacy file in that state still decides, and
// the answer is its own folder.
TEST_F(Location, DataDirectoryResolution) {
  const fs::path cfg = config_dir / "config.json";
  const fs::path legacy1 = home / "Documents" / "青简";
  const fs::path legacy2 = home / "Library" / "Application Support" / "青简";
  struct Row {
    std::string name;
    std::optional<std::string> data_var;
    std::optional<std::string> config_text;
    std::optional<std::string> legacy1_text;
    std::optional<std::string> legacy2_text;
    fs::path expected;
  };
  const Row rows[] = {
      {"override wins over the file", " /env/data ", R"({"dataDir":"/file/data"})", std::nullopt, std::nullopt,
       "/env/data"},
      {"spaces only: the file", "   ", R"({"dataDir":"/file/data"})", std::nullopt, std::nullopt, "/file/data"},
      {"dataDir of a file AppConfig cannot read", std::nullopt, R"({"dataDir":"/file/data","theme":null})",
       std::nullopt, std::nullopt, "/file/data"},
      {"empty dataDir taken as it is", std::nullopt, R"({"dataDir":""})", std::nullopt, std::nullopt, ""},
      {"dataDir before notesDir", std::nullopt, R"({"notesDir":"/n/notes","dataDir":"/d"})", std::nullopt,
       std::nullopt, "/d"},
      {"notesDir ending in notes", std::nullopt, R"({"notesDir":"/n/notes"})", std::nullopt, std::nullopt, "/n"},
      {"other notesDir", std::nullopt, R"({"dataDir":null,"notesDir":"/n/mine"})", std::nullopt, std::nullopt,
       "/n/mine"},
      {"file without either: legacy folder", std::nullopt, R"({"theme":"dark"})", R"({"dataDir":"/legacy/data"})",
       std::nullopt, "/legacy/data"},
      {"unparsable file passed over", std::nullopt, "{oops", R"({"notesDir":"/old/notes"})", std::nullopt, "/old"},
      {"legacy without keys: the folder", std::nullopt, std::nullopt, "{}", R"({"dataDir":"/second"})",
       legacy1},
      {"broken legacy still decides", std::nullopt, std::nullopt, "not json", R"({"dataDir":"/second"})",
       legacy1},
      {"second legacy folder", std::nullopt, std::nullopt, std::nullopt, R"({"dataDir":"/second"})", "/second"},
      {"nothing: documents folder", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       home / "Documents" / "青简"},
  };
  for (const Row& row : rows) {
    // A leftover config.json from an earlier row would be found before the source this row is
    // about.
    fs::remove_all(config_dir);
    fs::remove_all(home / "Documents");
    fs::remove_all(home / "Library");
    if (row.data_var) set("TAMSEL_QUIREPAD_DATA_DIR", *row.data_var);
    else unset("TAMSEL_QUIREPAD_DATA_DIR");
    if (row.config_text) write_file(cfg, *row.config_text);
    if (row.legacy1_text) write_file(legacy1 / "config.json", *row.legacy1_text);
    if (row.legacy2_text) write_file(legacy2 / "config.json", *row.legacy2_text);
    auto store = sn::default_store();
    ASSERT_TRUE(store.ok()) << row.name;
    EXPECT_EQ(store->data_dir, row.expected) << row.name;
    EXPECT_EQ(store->config_dir, config_dir) << row.name;
  }
  // Resolution creates nothing.
  fs::remove_all(config_dir);
  // With no variable and no files, the lookup runs through to the documents folder, the case where
  // creating a folder on the way would show.
  unset("TAMSEL_QUIREPAD_DATA_DIR");
  ASSERT_TRUE(sn::default_store().ok());
  EXPECT_FALSE(fs::exists(config_dir));
  EXPECT_FALSE(fs::exists(home / "Documents"));
}

TEST_F(Location, DocumentsDirectory) {
  unset("TAMSEL_QUIREPAD_DATA_DIR");
  const fs::path user_dirs = root() / "xdg-config" / "user-dirs.dirs";
  struct Row {
    std::string file;
    fs::path expected;
  };
  // $HOME is expanded, an escaped quote loses its backslash and the last assignment wins, so the
  // fourth row ends at My"Docs and not at a. A value that is not absolute gives way to Documents
  // under the home folder.
  const Row rows[] = {
      {"", home / "Documents"},
      {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", home / "文档"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n", home / "My\"Docs"},
      {"XDG_DOCUMENTS_DIR=relative\n", home / "Documents"},
  };
  for (const Row& row : rows) {
    write_file(user_dirs, row.file);
    EXPECT_EQ(sn::user_documents_dir(), row.expected) << row.file;
    auto store = sn::default_store();
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->data_dir, row.expected / "青简") << row.file;
  }
}

// Windows paths are judged as text, since on POSIX "C:\\Windows" is a single name to
// std::filesystem. System folders match in either case and on C: and D: alike, but only directly
// under the drive: C:\Windows is refused, while C:\Windows\Notes and /srv/Program Files pass.
TEST_F(Location, SafeDataDirectories) {
  const std::string root_message = "不能将磁盘根目录设为数据目录，请选择一个子文件夹";
  const std::string invalid_message = "数据目录路径不合法，请选择一个具体的文件夹";
  struct Row {
    std::string path;
    std::string message;  // empty: accepted
  };
  const Row rows[] = {
      {"/", root_message},
      {"//", root_message},
      {"", root_message},
      {"C:\\", root_message},
      {"d:/", root_message},
      {"C:\\Windows", "不能将系统目录「C:\\Windows」设为数据目录"},
      {"D:\\Program Files (x86)", "不能将系统目录「D:\\Program Files (x86)」设为数据目录"},
      {"c:\\windows\\SYSTEM32", "不能将系统目录「c:\\windows\\SYSTEM32」设为数据目录"},
      {"/srv/Program Files", ""},
      {".", invalid_message},
      {"/..", invalid_message},
      {"./..", invalid_message},
      {"C:\\Windows\\Notes", ""},
      {"/home/user/notes", ""},
      {"relative", ""},
  };
  for (const Row& row : rows) {
    auto r = sn::is_safe_data_dir(row.path);
    if (row.message.empty()) {
      EXPECT_TRUE(r.ok()) << row.path;
    } else {
      ASSERT_FALSE(r.ok()) << row.path;
      EXPECT_EQ(r.error().code, "unsafePath");
      // The message repeats the path as it was typed, so c:\windows\SYSTEM32 keeps its mixed case.
      EXPECT_EQ(r.error().message, row.message) << row.path;
      EXPECT_TRUE(r.error().details.empty());
    }
  }
}
