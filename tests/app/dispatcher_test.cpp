/*
 * Sends commands through the application's real command table and checks answers, events and files
 * on disk, with fakes standing in for the shell, the windows and the worker pool. A test calls a
 * command, gets back a responder and reads its result. Some commands answer before the call
 * returns; others queue a task, and their responder stays unanswered until tasks.run_all() or a
 * thread of the test runs it. Events and answers go into one log, so their order can be checked.
 * The stores find their directories through process-wide environment variables, which the fixture
 * sets again before each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../support/files.hpp"
#include "../support/kept_list.hpp"
#include "../support/temp_dir.hpp"
#include "app/dispatcher.hpp"
#include "fakes.hpp"
#include "services/notes/list_versions.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace test_support;

namespace {

// The trash and the user directories point into one temporary home for the
// whole process: GIO reads them once.
class IsolatedHome : public ::testing::Environment {
 public:
  // GoogleTest runs this before the first test, so the variables are in place when a command first
  // asks for the trash or a user directory. The home lasts as long as this object, not just for
  // one test.
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_->path() / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home_->path() / "docs").c_str(), 1);
  }
  // Reads the variable that SetUp sets, so it can be used from within tests but not during static
  // initialisation, when getenv may still give null or the real directory.
  static fs::path trash_files() { return fs::path(getenv("XDG_DATA_HOME")) / "Trash" / "files"; }
 private:
  std::unique_ptr<TempDir> home_;
};
// Registration has to happen before the tests start, hence a namespace-level constant whose
// initialiser makes the call. GoogleTest takes ownership of the environment, so nothing here
// deletes it.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

class DispatcherTest : public ::testing::Test, protected FakeContext {
 protected:
  // The environment outlives a test, and some tests unset the data directory variable to let
  // "config.json" decide. Setting both again here keeps such a test from steering the next one to
  // another directory.
  void SetUp() override {
    config_dir = tmp.path() / "config";
    data_dir = tmp.path() / "data";
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", config_dir.c_str(), 1);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", data_dir.c_str(), 1);
  }

  // Calls a command as the page of `label` would and returns its responder.
  std::shared_ptr<LoggingResponder> call(const std::string& command, json args = json::object(),
                                         bool* handled = nullptr, const std::string& label = "main") {
    framework::InvokeRequest request;
    request.command = command;
    request.args = std::move(args);
    request.window_label = label;
    return send(std::move(request), handled);
  }

  // A name the dispatcher does not know gives false and leaves the responder unanswered; `handled`
  // is how a test sees this. The responder is returned either way, and for a queued command it is
  // filled in later through the same shared object.
  std::shared_ptr<LoggingResponder> send(framework::InvokeRequest request, bool* handled = nullptr) {
    auto responder = std::make_shared<LoggingResponder>(log);
    bool h = dispatcher.dispatch(request, responder);
    if (handled) *handled = h;
    return responder;
  }

  // A save answers from its worker task: this runs it, as the pool would.
  std::shared_ptr<LoggingResponder> save(const std::string& id, json request) {
    auto r = call("notes_update", {{"id", id}, {"request", std::move(request)}});
    // Runs whatever is queued at this point, not just the save, so a test that must leave other
    // tasks waiting has to call "notes_update" itself.
    tasks.run_all();
    return r;
  }

  ordered_json create(const std::string& title, const std::string& content, const std::string& category = "") {
    auto r = call("notes_create", {{"request", {{"title", title}, {"content", content}, {"category", category}}}});
    // A function that returns a value cannot use the ASSERT macros, which return without one.
    // After a failure the caller therefore gets the error record in place of a note. Creating
    // answers at once, so no task has to be run first.
    EXPECT_TRUE(r->ok) << r->result.dump();
    return r->result;
  }

  TempDir tmp;
  fs::path config_dir, data_dir;
  // Built from ctx, which belongs to the FakeContext base and so exists before this member. Being
  // declared last, the dispatcher is also destroyed first, ahead of the temporary directory.
  app::Dispatcher dispatcher{ctx, app::application_commands()};
};

}  // namespace

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Notes_list", "notes_list ", "notes-list", "", "plugin:window|close"}) {
    // Starts as true so that the check proves the dispatcher reported false; the known name
    // further down starts from false for the same reason.
    bool handled = true;
    auto r = call(name, json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(r->answers, 0) << name;
  }
  bool handled = false;
  auto r = call("notes_list", json::object(), &handled);
  EXPECT_TRUE(handled);
  tasks.run_all();
  EXPECT_EQ(r->result, ordered_json::array());
}

TEST_F(DispatcherTest, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
  // A null for a required key is reported like an absent key, while a value of another type gets a
  // message that names both types. Of several arguments the first bad one is reported: "dx" is a
  // string here, and the valid "dy" is not mentioned.
  struct Row { const char* command; json args; std::string text; };
  const Row rows[] = {
      {"notes_get", json::object(), "invalid args `id` for command `notes_get`: command notes_get missing required key id"},
      {"notes_get", {{"id", nullptr}}, "invalid args `id` for command `notes_get`: command notes_get missing required key id"},
      {"notes_get", {{"id", 5}}, "invalid args `id` for command `notes_get`: invalid type: a number, expected a string"},
      {"notes_move_category", {{"id", "x"}},
       "invalid args `category` for command `notes_move_category`: command notes_move_category missing required key category"},
      {"start_window_drag_with_offset", {{"dx", "1"}, {"dy", 2}},
       "invalid args `dx` for command `start_window_drag_with_offset`: invalid type: a string, expected a number"},
  };
  for (const auto& row : rows) {
    auto r = call(row.command, row.args);
    EXPECT_EQ(r->answers, 1);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->result, ordered_json(row.text));
  }
  auto bad_request = call("notes_create", {{"request", {{"title", "t"}}}});
  ASSERT_TRUE(bad_request->result.is_string());
  // The request lacks its content. The test fixes the start of the message, up to the command
  // name, and leaves the rest of the wording open.
  EXPECT_NE(bad_request->result.get<std::string>().find("invalid args `request` for command `notes_create`"),
            std::string::npos);
  // No store was touched by any of these.
  EXPECT_FALSE(fs::exists(data_dir / "metadata.json"));
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(DispatcherTest, EventsFollowSuccessAndPrecedeTheAnswer) {
  auto note = create("Plan", "hello", "");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "event notes-changed null");
  // rfind with position 0 can match at the very start and nowhere else, so the result 0 means the
  // line begins with "resolve ". The same idiom tests prefixes further down.
  EXPECT_EQ(log.lines[1].rfind("resolve ", 0), 0u);

  log.lines.clear();
  auto missing = save("no-such-id", {{"title", "a"}, {"content", "b"}});
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->result["code"], "noteNotFound");
  // The one line left is the rejection itself.
  ASSERT_EQ(log.lines.size(), 1u) << "a failed change sends no event";

  // A category whose directory is gone deletes without error: the notes the
  // index still files under it become uncategorised, and the pages hear of it.
  auto stray = create("Stray", "kept", "Gone");
  const std::string file = stray["fileName"];
  // The file goes to the top of the notes directory, where an uncategorised note is kept. Once the
  // index entry loses its category, the store finds the text there again, which the last check
  // reads back. The move also empties "Gone", and fs::remove deletes a directory only when it is
  // empty.
  fs::rename(data_dir / "notes" / "Gone" / file, data_dir / "notes" / file);
  fs::remove(data_dir / "notes" / "Gone");
  log.lines.clear();
  auto deleted = call("categories_delete", {{"name", "Gone"}});
  EXPECT_TRUE(deleted->ok) << deleted->result.dump();
  EXPECT_EQ(deleted->result, nullptr);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "event notes-changed null");
  auto listed = call("notes_get", {{"id", stray["id"]}});
  ASSERT_TRUE(listed->ok) << listed->result.dump();
  EXPECT_EQ(listed->result["category"], "");
  EXPECT_EQ(listed->result["content"], "kept");
}

TEST_F(DispatcherTest, ImportTakesMissingOrNullCategoryAsNone) {
  const fs::path source = tmp.path() / "in.md";
  std::ofstream(source) << "# Imported\nbody";
  // The three forms are an absent key, an explicit null and an empty text. They must agree, and
  // the answer gives the category as an empty string rather than null.
  for (json args : {json{{"path", source.string()}}, json{{"path", source.string()}, {"category", nullptr}},
                    json{{"path", source.string()}, {"category", ""}}}) {
    auto r = call("notes_import_markdown", args);
    ASSERT_TRUE(r->ok) << r->result.dump();
    EXPECT_EQ(r->result["category"], "");
  }
}

TEST_F(DispatcherTest, ImageUploadChecksBodyThenHeaders) {
  auto note = create("Pic", "x");
  const std::string id = note["id"];

  // The note id is sent as an ordinary argument here, yet the answer speaks of the payload: the
  // kind of body is checked before any header is looked at.
  auto json_body = call("images_save", {{"x-note-id", id}});
  EXPECT_EQ(json_body->result, (ordered_json{{"code", "invalidPayload"},
                                             {"message", "images_save expects a raw binary payload"}}));

  struct Row { std::map<std::string, std::string> headers; std::string message; };
  // The rows walk through the header checks in order. "X-Note-Id" is accepted whatever its case,
  // so the complaint moves on to the extension. A value with a control byte or a non-ASCII
  // character is treated as if the header were absent. The literal is split after \x01 because the
  // b would otherwise be read as another hex digit.
  const Row rows[] = {
      {{}, "missing x-note-id header"},
      {{{"X-Note-Id", id}}, "missing x-image-ext header"},
      {{{"x-note-id", "a\x01" "b"}, {"x-image-ext", "png"}}, "missing x-note-id header"},
      {{{"x-note-id", id}, {"x-image-ext", "p\xC3\xA9"}}, "missing x-image-ext header"},
  };
  for (const auto& row : rows) {
    framework::InvokeRequest request;
    request.command = "images_save";
    request.body = std::string("\x89PNG", 4);
    request.headers = row.headers;
    auto r = send(request);
    EXPECT_EQ(r->result["code"], "invalidPayload");
    EXPECT_EQ(r->result["message"], row.message);
  }
  // A refused upload must not leave even an empty folder for the note.
  EXPECT_FALSE(fs::exists(data_dir / "images" / id));
}

TEST_F(DispatcherTest, LargeRawUploadIsStoredUnderTheNote) {
  auto note = create("Pic", "x");
  const std::string id = note["id"];
  std::string picture(20 * 1024 * 1024, '\0');
  // 31 is odd, so the bytes run through all 256 values before they repeat: index 8 gives 248,
  // index 9 gives 279 - 256 = 23. NUL and line-break bytes thus occur throughout the 20,971,520
  // bytes, and a path that treated the picture as text would change it.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31);

  framework::InvokeRequest request;
  request.command = "images_save";
  request.body = picture;
  request.headers = {{"x-note-id", id}, {"x-image-ext", "PNG"}};
  auto r = send(request);
  ASSERT_TRUE(r->ok) << r->result.dump();
  // The reference is relative to the data directory and uses the lower-case extension although the
  // header said "PNG". A page joins it to the directory from "images_get_base_dir", which is why
  // that answer is compared with data_dir below.
  const std::string reference = r->result;
  EXPECT_EQ(reference.rfind("images/" + id + "/", 0), 0u) << reference;
  EXPECT_EQ(reference.substr(reference.size() - 4), ".png");
  EXPECT_EQ(read_file(data_dir / reference), picture);

  auto base = call("images_get_base_dir");
  EXPECT_EQ(fs::path(base->result.get<std::string>()), data_dir);
}

TEST_F(DispatcherTest, ImageFromPathKeepsExtensionCase) {
  auto note = create("Pic", "x");
  const fs::path photo = tmp.path() / "photo.JPG";
  std::ofstream(photo) << "jpeg";
  auto r = call("images_save_from_path", {{"noteId", note["id"]}, {"filePath", photo.string()}});
  // The command passes "JPG" on unchanged; the store lower-cases it.
  ASSERT_TRUE(r->ok) << r->result.dump();
  EXPECT_EQ(fs::path(r->result.get<std::string>()).extension(), ".jpg");
  // Without an extension to go by, the picture is stored as ".png".
  const fs::path bare = tmp.path() / "noext";
  std::ofstream(bare) << "png";
  auto defaulted = call("images_save_from_path", {{"noteId", note["id"]}, {"filePath", bare.string()}});
  ASSERT_TRUE(defaulted->ok) << defaulted->result.dump();
  EXPECT_EQ(fs::path(defaulted->result.get<std::string>()).extension(), ".png");
  auto missing = call("images_save_from_path", {{"noteId", note["id"]}, {"filePath", (tmp.path() / "nope").string()}});
  EXPECT_EQ(missing->result["code"], "io");
  // A folder is no picture: nothing empty is stored in its place.
  const fs::path folder = tmp.path() / "album.png";
  fs::create_directories(folder);
  auto dir = call("images_save_from_path", {{"noteId", note["id"]}, {"filePath", folder.string()}});
  ASSERT_FALSE(dir->ok) << dir->result.dump();
  EXPECT_EQ(dir->result["code"], "io");
  std::size_t stored = 0;
  for (const auto& e : fs::directory_iterator(data_dir / "images" / note["id"].get<std::string>())) {
    stored += fs::file_size(e.path()) > 0 ? 1 : 0;
    EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
  }
  // Two files are expected, the ".jpg" and the defaulted ".png". The missing source and the folder
  // must have added nothing, and the loop above would also report a file left empty.
  EXPECT_EQ(stored, 2u);
}

TEST_F(DispatcherTest, ConfigSaveRegistersOnlyWhatChangedThenAnnounces) {
  auto current = call("config_get");
  ASSERT_TRUE(current->ok) << current->result.dump();

  // Same shortcuts and autostart: nothing registered, saved, announced.
  ordered_json same = current->result;
  // The theme touches neither shortcuts nor autostart, so the shell is asked for a refresh and
  // nothing else.
  same["theme"] = "dark";
  log.lines.clear();
  // The answer is an ordered_json and the arguments are a plain json, so the record passes through
  // text to change type. The same step appears wherever a configuration is sent back.
  auto saved = call("config_save", {{"config", json::parse(same.dump())}});
  ASSERT_TRUE(saved->ok) << saved->result.dump();
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"refresh"}));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "event config-changed " + saved->result.dump());
  EXPECT_EQ(saved->result["theme"], "dark");

  // A refused shortcut leaves the file as it was.
  const std::string before = read_file(config_dir / "config.json");
  ordered_json clash = saved->result;
  // Giving two actions one shortcut is found before anything is written.
  clash["toggleVisibilityShortcut"] = clash["globalShortcut"];
  auto refused = call("config_save", {{"config", json::parse(clash.dump())}});
  EXPECT_EQ(refused->result["code"], "duplicateShortcut");
  EXPECT_EQ(read_file(config_dir / "config.json"), before);

  // Autostart failures always become "desktopConfig".
  desktop.autostart_fails = true;
  ordered_json autostart = saved->result;
  autostart["autostart"] = true;
  auto failed = call("config_save", {{"config", json::parse(autostart.dump())}});
  EXPECT_EQ(failed->result, (ordered_json{{"code", "desktopConfig"}, {"message", "no session"}}));
  EXPECT_EQ(read_file(config_dir / "config.json"), before);
}

TEST_F(DispatcherTest, AppNameFollowsLocale) {
  struct Row { const char* locale; const char* name; };
  // Case and surrounding blanks do not matter, so " EN-US " counts as English. "zh-TW" gets the
  // traditional characters, and a language without a name of its own, or an empty text, falls back
  // to the simplified ones.
  const Row rows[] = {{" EN-US ", "Tamsel Quirepad"}, {"zh-TW", "青簡"}, {"fr", "青简"}, {"", "青简"}};
  auto current = call("config_get");
  for (const auto& row : rows) {
    // Each pass starts from the configuration read before the loop and changes the locale alone;
    // the name is then asked from what was just saved.
    ordered_json cfg = current->result;
    cfg["locale"] = row.locale;
    ASSERT_TRUE(call("config_save", {{"config", json::parse(cfg.dump())}})->ok);
    EXPECT_EQ(call("app_name")->result, row.name) << row.locale;
  }
}

TEST_F(DispatcherTest, MigrationMovesDataAllowsPicturesAndAnnounces) {
  // Creating a note opens the store, and the later half of the test needs that: with the variable
  // gone, "config.json" has to name the directory to move from.
  auto note = create("Moved", "text");
  const fs::path chosen = tmp.path() / "elsewhere";
  fs::create_directories(chosen);
  log.lines.clear();
  // While the environment names the data directory the move is refused
  // before anything happens.
  auto refused = call("config_migrate_data_dir", {{"newDataDir", chosen.string()}});
  EXPECT_EQ(refused->result["code"], "dataDirFromEnvironment");
  EXPECT_EQ(refused->result["details"], (ordered_json{{"variable", "TAMSEL_QUIREPAD_DATA_DIR"}}));
  // The log holds the rejection and nothing before it, so no page was told of a change. The two
  // checks after it show that no folder was opened to the pages and nothing was written at the
  // destination.
  EXPECT_EQ(log.lines, std::vector<std::string>{"reject " + refused->result.dump()}) << "no event";
  EXPECT_TRUE(assets.dirs.empty());
  EXPECT_TRUE(fs::is_empty(chosen));

  // "config.json" names the directory once the store was opened.
  unsetenv("TAMSEL_QUIREPAD_DATA_DIR");
  log.lines.clear();
  auto r = call("config_migrate_data_dir", {{"newDataDir", chosen.string()}});
  ASSERT_TRUE(r->ok) << r->result.dump();
  // The data goes into a "tamsel" folder inside the chosen one, not straight into it, so the
  // picture folders below are expected there too.
  const fs::path moved = chosen / "tamsel";
  EXPECT_EQ(fs::path(r->result["dataDir"].get<std::string>()), moved);
  EXPECT_TRUE(fs::exists(moved / "metadata.json"));
  EXPECT_EQ(assets.dirs, (std::vector<std::string>{(moved / "images").string() + " (recursive)",
                                                   (moved / "backgrounds").string() + " (recursive)"}));
  ASSERT_FALSE(log.lines.empty());
  // The event has to come first in the log, ahead of the answer to the page that asked.
  EXPECT_EQ(log.lines.front(), "event config-changed " + r->result.dump());
}

TEST_F(DispatcherTest, TextsWithNulNeverBecomePaths) {
  // The explicit length 5 covers the NUL and ".txt"; without it the literal would end at its first
  // byte. A system call would see just ".../a.md", which does not exist, so a text that slipped
  // through would answer "io" instead of "unsafePath".
  const std::string sneaky = (tmp.path() / "a.md").string() + std::string("\0.txt", 5);
  for (const char* command : {"read_external_file", "get_file_modified_time"}) {
    auto r = call(command, {{"path", sneaky}});
    EXPECT_EQ(r->result["code"], "unsafePath") << command;
  }
  auto save = call("save_external_file", {{"path", sneaky}, {"content", "x"}});
  EXPECT_EQ(save->result["code"], "unsafePath");
  EXPECT_FALSE(fs::exists(tmp.path() / "a.md"));

  // A folder text cut short at the NUL would move the notes somewhere else.
  create("Stays", "text");
  const std::string folder = (tmp.path() / "chosen").string() + std::string("\0/x", 3);
  // The environment still names the data directory here, which would by itself refuse a move with
  // "dataDirFromEnvironment". The answer "unsafePath" shows that the text is checked before that.
  auto moved = call("config_migrate_data_dir", {{"newDataDir", folder}});
  EXPECT_EQ(moved->result["code"], "unsafePath");
  EXPECT_FALSE(fs::exists(tmp.path() / "chosen"));
  EXPECT_TRUE(fs::exists(data_dir / "metadata.json"));
}

TEST_F(DispatcherTest, StartupFileIsTakenOnce) {
  desktop.startup_file = "/tmp/a.md";
  EXPECT_EQ(call("take_startup_file")->result, "/tmp/a.md");
  // The first call empties the slot, so a second page, or the same page loaded again, does not
  // open the file once more.
  EXPECT_EQ(call("take_startup_file")->result, nullptr);
}

TEST_F(DispatcherTest, ShortcutCommandsAnswerTheCheckAndNameRecordingFailures) {
  auto checked = call("global_shortcut_check", {{"shortcut", "Ctrl+K"}});
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(checked->result.dump(), R"({"available":true,"conflictType":"none","message":"快捷键 Ctrl+K 未检测到冲突"})");
  EXPECT_FALSE(call("global_shortcut_check")->ok);  // the text is required

  EXPECT_EQ(call("start_shortcut_recording")->result, nullptr);
  EXPECT_EQ(call("stop_shortcut_recording")->result, nullptr);
  desktop.recording_fails = true;
  // A facility's failure keeps its own words; one of our records shows its code too.
  EXPECT_EQ(call("start_shortcut_recording")->result,
            (ordered_json{{"code", "shortcutRecording"}, {"message", "the X server refused the release"}}));
  EXPECT_EQ(call("stop_shortcut_recording")->result,
            (ordered_json{{"code", "shortcutRecording"}, {"message", "json: config.json is damaged"}}));
  // The refused recording calls are listed too, since the shell is where they fail. The check
  // without a text is not: it was stopped at its arguments and never reached the shell.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"check Ctrl+K", "start-recording", "stop-recording",
                                                     "start-recording", "stop-recording"}));
}

TEST_F(DispatcherTest, WindowDragUsesTheCallingWindow) {
  windows.scale = 2.0;
  auto r = call("start_window_drag_with_offset", {{"dx", 10.25}, {"dy", -3.5}}, nullptr, "notepad-7");
  ASSERT_TRUE(r->ok) << r->result.dump();
  // At scale 2 the offset 10.25 becomes 20.5, rounded to 21, and -3.5 becomes -7. Taken from
  // 121,193 this puts the fake window at 100,200 beforehand. The move must come before the drag,
  // and both must name the window that sent the command, not "main".
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"move notepad-7 121,193", "drag notepad-7"}));
}

TEST_F(DispatcherTest, BackgroundCopiesReplaceOnlyTheirOwnPrevious) {
  // A name ending in a dot has no usable extension, so the copy gets ".png". The blanks put around
  // the path below must be trimmed before the file is looked up.
  const fs::path picture = tmp.path() / "pic.";
  std::ofstream(picture) << "img";
  auto first = call("copy_background_image", {{"sourcePath", "  " + picture.string() + "  "}});
  ASSERT_TRUE(first->ok) << first->result.dump();
  const fs::path first_copy = first->result.get<std::string>();
  EXPECT_EQ(first_copy.parent_path(), data_dir / "backgrounds");
  EXPECT_EQ(first_copy.filename().string().rfind("bg-", 0), 0u);
  EXPECT_EQ(first_copy.extension(), ".png");

  // With the first copy configured, a second copy replaces it.
  auto cfg = call("config_get")->result;
  // The previous copy is found through the configuration, so the page has to save the new path
  // before the next copy can replace the old one.
  cfg["backgroundImagePath"] = first_copy.string();
  ASSERT_TRUE(call("config_save", {{"config", json::parse(cfg.dump())}})->ok);
  auto second = call("copy_background_image", {{"sourcePath", picture.string()}});
  ASSERT_TRUE(second->ok);
  // The source is the same file both times, yet the second copy has a new name.
  EXPECT_NE(second->result, first->result);
  EXPECT_FALSE(fs::exists(first_copy));

  // A configured picture outside the folder is never touched.
  cfg["backgroundImagePath"] = picture.string();
  ASSERT_TRUE(call("config_save", {{"config", json::parse(cfg.dump())}})->ok);
  ASSERT_TRUE(call("copy_background_image", {{"sourcePath", picture.string()}})->ok);
  EXPECT_TRUE(fs::exists(picture));

  auto missing = call("copy_background_image", {{"sourcePath", (tmp.path() / "none.png").string()}});
  EXPECT_EQ(missing->result, (ordered_json{{"code", "invalidSource"}, {"message", "background image source not found"}}));
}

TEST_F(DispatcherTest, NoteRoadTrashesReplacedAndDeletedFiles) {
  auto note = create("Plan", "one", "Work");
  const std::string id = note["id"];
  const fs::path first = data_dir / "notes" / "Work" / note["fileName"].get<std::string>();
  ASSERT_TRUE(fs::exists(first));

  // The new title gives the note a new file name. The save must write the new file and take the
  // old one away, or one note would leave two files behind.
  auto updated = save(id, {{"title", "Plan B"}, {"content", "two"}, {"category", "Work"}});
  ASSERT_TRUE(updated->ok) << updated->result.dump();
  const fs::path second = data_dir / "notes" / "Work" / updated->result["fileName"].get<std::string>();
  EXPECT_EQ(read_file(second), "two");
  EXPECT_FALSE(fs::exists(first));

  ASSERT_TRUE(call("notes_delete", {{"id", id}})->ok);
  EXPECT_FALSE(fs::exists(second));
  auto listed = call("notes_list");
  // Deleting answered at once, whereas the list has to wait for its task.
  EXPECT_EQ(listed->answers, 0) << "the list is made on a worker";
  tasks.run_all();
  EXPECT_EQ(listed->result, ordered_json::array());
  EXPECT_TRUE(fs::exists(IsolatedHome::trash_files()));
}

// The stamp an editor compares to see another program's write: it must move
// with an outside edit of the same length and follow the note to the new file
// a retitling save writes.
TEST_F(DispatcherTest, NoteFileStatFollowsOutsideWritesAndRenamingSaves) {
  auto note = create("Plan", "beta", "Work");
  const std::string id = note["id"];
  const fs::path file = data_dir / "notes" / "Work" / note["fileName"].get<std::string>();
  auto stat = [&] { return call("notes_file_stat", {{"id", id}})->result; };
  const auto first = stat();
  EXPECT_EQ(first["size"], 4);

  write_file(file, "BETA");
  // The outside edit has the same length, so the time is what tells it apart. Moving it on by five
  // seconds makes the difference certain, even where two quick writes would fall on the same tick
  // of the file system's clock.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  const auto outside = stat();
  EXPECT_EQ(outside["size"], 4);
  EXPECT_GT(outside["modifiedAt"].get<double>(), first["modifiedAt"].get<double>());
  std::ofstream(file, std::ios::app) << "\nx";
  // "BETA" has 4 bytes and the appended line break and "x" add 2.
  EXPECT_EQ(stat()["size"], 6);

  ASSERT_TRUE(save(id, {{"title", "Plan B"}, {"content", "gamma"}, {"category", "Work"}})->ok);
  EXPECT_EQ(stat()["size"], 5);
  // The file name is asked for again because the retitling save gave the note another file; `file`
  // still holds the path of the old one.
  fs::remove(data_dir / "notes" / "Work" / call("notes_get", {{"id", id}})->result["fileName"].get<std::string>());
  // A note whose file is gone answers null, while an id the index does not know is an error. A
  // caller has to tell the two apart.
  EXPECT_TRUE(stat().is_null()) << stat().dump();
  EXPECT_EQ(call("notes_file_stat", {{"id", "no-such-note"}})->result["code"], "noteNotFound");
}

// Only a file that is not there reads as removed: the editor then says so and
// its next save writes the text back, which over a file that is there but
// cannot be looked at would be wrong.
TEST_F(DispatcherTest, NoteFileStatTellsAMissingFileFromOneThatCannotBeLookedAt) {
  struct Row {
    const char* what;
    std::function<void(const fs::path& file)> change;
    bool missing;
  };
  const std::vector<Row> rows = {
      {"removed", [](const fs::path& file) { fs::remove(file); }, true},
      {"its folder replaced by a file",
       [](const fs::path& file) {
         fs::remove_all(file.parent_path());
         // Looking up a path beneath a plain file fails with "not a directory" rather than "no
         // such file". Both mean that the note's file is not there, so both count as missing.
         write_file(file.parent_path(), "x");
       },
       true},
      {"a link that names itself", [](const fs::path& file) {
         fs::remove(file);
         // A relative target is resolved from the link's own folder, so the link leads back to
         // itself and following it ends in an error about too many links. Something does exist at
         // the path, so this must not read as missing.
         fs::create_symlink(file.filename(), file);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto note = create("Plan", "beta", "Work");
    const fs::path file = data_dir / "notes" / "Work" / note["fileName"].get<std::string>();
    row.change(file);
    const auto answer = call("notes_file_stat", {{"id", note["id"]}});
    if (row.missing) {
      EXPECT_TRUE(answer->result.is_null()) << answer->result.dump();
    } else {
      EXPECT_EQ(answer->result["code"], "io") << answer->result.dump();
    }
    // Clears whatever the row left at "Work", which may be a plain file by now, so that the next
    // create can make the folder again.
    fs::remove_all(file.parent_path());
  }
}

// A save answers the version of the file it wrote, so the page never has to
// look again (and take another program's write in between for its own): the
// answer must be what a look at the untouched file gives, for the file the
// save wrote (a retitled or moved note gets a new one), and must no longer
// match once someone else writes the same number of bytes.
TEST_F(DispatcherTest, SavesAnswerTheFileVersionTheyWrote) {
  const std::string id = create("Plan", "alpha", "Work")["id"];
  struct Row {
    const char* what;
    std::string title, content, category;
  };
  // The rows build on one another: the three updates act on the same note, and each starts from
  // the file that the row before it overwrote from outside. An empty title marks the row that
  // creates a note of its own.
  const std::vector<Row> rows = {
      {"create", "", "", ""},
      {"update in place", "Plan", "beta", "Work"},
      {"update retitled", "Plan B", "笔记", "Work"},
      {"update moved", "Plan B", "gamma!", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string saved_id = id, content = row.content;
    ordered_json answer;
    if (row.title.empty()) {
      content = "新的";
      answer = create("New", content);
      saved_id = answer["id"];
    } else {
      auto r = save(id, {{"title", row.title}, {"content", content}, {"category", row.category}});
      ASSERT_TRUE(r->ok) << r->result.dump();
      answer = r->result;
    }
    ASSERT_TRUE(answer.contains("fileStat")) << answer.dump();
    const ordered_json written = answer["fileStat"];
    // Sizes are in bytes, not characters: "笔记" is two characters and 6 bytes in UTF-8, which is
    // also what content.size() gives.
    EXPECT_EQ(written["size"], content.size());
    EXPECT_EQ(call("notes_file_stat", {{"id", saved_id}})->result, written);

    // The path is built from the answer, since a new title or category changes it. An empty
    // category adds no folder, so the file is looked for directly under "notes".
    const fs::path file = data_dir / "notes" / answer["category"].get<std::string>() /
                          answer["fileName"].get<std::string>();
    std::string same_size(content.size(), 'x');
    write_file(file, same_size);
    // The size is the same on purpose, so the time alone must tell the versions apart; the five
    // seconds keep that from depending on how fast the test runs.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    const auto outside = call("notes_file_stat", {{"id", saved_id}})->result;
    EXPECT_EQ(outside["size"], written["size"]);
    EXPECT_NE(outside["modifiedAt"], written["modifiedAt"]);
  }
}

// A save writes on a worker while the main thread may change the store too:
// neither change may be lost from the index the other writes.
TEST_F(DispatcherTest, ASaveOnAWorkerAndAChangeOnTheMainThreadKeepEachOther) {
  const std::string id = create("Plan", "v")["id"];
  std::vector<std::string> made;
  // The two writers meet at a different moment in each round, so many rounds give a lost change
  // more chances to show.
  for (int round = 0; round < 30; ++round) {
    const std::string body = "v" + std::to_string(round);
    auto saved = call("notes_update", {{"id", id}, {"request", {{"title", "Plan"}, {"content", body}}}});
    ASSERT_EQ(saved->answers, 0) << "the save waits for its worker";
    ASSERT_EQ(tasks.queued.size(), 1u);
    // The task is taken out of the queue so that the test can run it on a real thread. The queue
    // is cleared before that thread starts, so the same save cannot be run a second time.
    auto task = std::move(tasks.queued.front());
    tasks.queued.clear();
    std::thread worker(task);
    // This runs on the main thread while the worker saves, so both read and write the same index.
    made.push_back(create("Made " + std::to_string(round), "x")["id"]);
    // The join comes before the assertions for two reasons: the answer is written by the worker,
    // and an ASSERT that returned with the thread still joinable would end the whole process.
    worker.join();
    ASSERT_TRUE(saved->ok) << saved->result.dump();
    auto read = call("notes_get", {{"id", id}});
    ASSERT_TRUE(read->ok) << read->result.dump();
    EXPECT_EQ(read->result["content"], body);
  }
  // Checked after the last round, because a save that wrote back an old copy of the index could
  // drop a note from any earlier one.
  for (const auto& m : made) EXPECT_TRUE(call("notes_get", {{"id", m}})->ok) << m << " was lost from the index";
}

TEST_F(DispatcherTest, AsyncCommandsAnswerFromTheirTask) {
  // A table with one command of its own shows the asynchronous mode apart from the application's
  // commands. The handler reads its argument when the task runs, which is after dispatch has
  // returned.
  app::Dispatcher custom(ctx, {{"slow_echo", app::Mode::Async, [](const app::Call& call) -> app::CommandResult {
                                 return ordered_json(call.args.text("v"));
                               }}});
  framework::InvokeRequest request;
  request.command = "slow_echo";
  request.args = {{"v", "later"}};
  auto responder = std::make_shared<LoggingResponder>(log);
  EXPECT_TRUE(custom.dispatch(request, responder));
  EXPECT_EQ(responder->answers, 0) << "the dispatcher returns before the task runs";
  ASSERT_EQ(tasks.queued.size(), 1u);
  tasks.run_all();
  EXPECT_EQ(responder->answers, 1);
  EXPECT_EQ(responder->result, "later");
}

TEST_F(DispatcherTest, WindowCommandsReadNoteIdsAndBoundsOnAWorker) {
  struct Row {
    const char* command;
    json args;
    json answer;       // on success
    std::string call;  // what reached the shell; empty when nothing did
  };
  // An absent key and a null both mean no note and no bounds, shown as "notepad -". The shell's
  // own answer is passed on, be it a label, true or null. The last row names a note that does not
  // exist: the command hands the id to the shell without looking it up.
  const Row rows[] = {
      {"open_notepad_window", json::object(), "notepad-1", "notepad -"},
      {"open_notepad_window", {{"noteId", nullptr}, {"bounds", nullptr}}, "notepad-1", "notepad -"},
      {"open_notepad_window", {{"noteId", "n1"}, {"bounds", {{"x", -5}, {"y", 7}, {"width", 300}, {"height", 200}}}},
       "notepad-1", "notepad n1 @-5,7 300x200"},
      // Other keys are ignored; the array form is x, y, width, height.
      {"open_tile_window", {{"noteId", "a"}, {"bounds", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"z", 9}}}},
       "tile-a", "tile a @1,2 3x4"},
      {"toggle_tile_window", {{"noteId", "a"}, {"bounds", {10, 20, 30, 40}}}, true, "toggle a @10,20 30x40"},
      {"recycle_notepad_window", {{"label", "notepad-9"}}, nullptr, "recycle notepad-9"},
      {"open_note_in_editor", {{"noteId", "no such note"}}, nullptr, "editor no such note"},
  };
  for (const auto& row : rows) {
    desktop.calls.clear();
    auto r = call(row.command, row.args);
    EXPECT_EQ(r->answers, 0) << row.command << " runs on a worker";
    tasks.run_all();
    ASSERT_TRUE(r->ok) << row.command << ": " << r->result.dump();
    // The answer is turned into a plain json so that it can be compared with the row's type.
    EXPECT_EQ(json::parse(r->result.dump()), row.answer) << row.command;
    EXPECT_EQ(desktop.calls, std::vector<std::string>{row.call}) << row.args.dump();
  }
}

TEST_F(DispatcherTest, BadWindowArgumentsReachNoWindow) {
  struct Row {
    const char* command;
    json args;
    std::string text;
  };
  const std::string bounds = "invalid args `bounds` for command `open_notepad_window`: ";
  // A missing note id is an error for a tile, though a notepad can open without one. Position and
  // size have different ranges: x may be negative but must stay below 2147483648, which is 2 to
  // the power of 31, while a width of -3 is refused because sizes are unsigned. Fractions are
  // refused rather than rounded.
  const Row rows[] = {
      {"open_tile_window", json::object(),
       "invalid args `noteId` for command `open_tile_window`: command open_tile_window missing required key noteId"},
      {"open_notepad_window", {{"bounds", {{"x", 1}, {"y", 2}, {"width", 3}}}}, bounds + "missing field `height`"},
      {"open_notepad_window", {{"bounds", {1, 2, 3}}}, bounds + "invalid length 3, expected struct WindowBounds with 4 elements"},
      {"open_notepad_window", {{"bounds", "1,2,3,4"}},
       bounds + "invalid type: string \"1,2,3,4\", expected struct WindowBounds"},
      {"open_notepad_window", {{"bounds", {{"x", 1}, {"y", 2}, {"width", -3}, {"height", 4}}}},
       bounds + "invalid value: integer `-3`, expected u32"},
      {"open_notepad_window", {{"bounds", {{"x", 2147483648LL}, {"y", 2}, {"width", 3}, {"height", 4}}}},
       bounds + "invalid value: integer `2147483648`, expected i32"},
      {"open_notepad_window", {{"bounds", {{"x", 1.5}, {"y", 2}, {"width", 3}, {"height", 4}}}},
       bounds + "invalid type: floating point `1.5`, expected i32"},
      {"open_notepad_window", {{"noteId", 5}},
       "invalid args `noteId` for command `open_notepad_window`: invalid type: a number, expected a string"},
  };
  for (const auto& row : rows) {
    auto r = call(row.command, row.args);
    // A bad argument may be found before or within the task; running the queue makes the answer
    // available in both cases.
    tasks.run_all();
    EXPECT_FALSE(r->ok) << row.args.dump();
    EXPECT_EQ(r->result, row.text) << row.args.dump();
  }
  EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(DispatcherTest, WindowFailuresAnswerTheirRecord) {
  desktop.window_fails = true;
  auto r = call("recycle_notepad_window", {{"label", "notepad-1"}});
  tasks.run_all();
  EXPECT_FALSE(r->ok);
  // The message is the shell's own, passed on to the page in the error record.
  EXPECT_EQ(r->result["message"], "cannot hide");
}

namespace {

// A window's copy of the list, as its page keeps it.
struct HeldList {
  // Matches no version handed out by the store, so a window's first request gets the whole list.
  std::string version = "none";
  ordered_json notes = ordered_json::array();
};

// The held list with a change applied: without the removed ids and the
// changed ones, each changed entry put at its place.
ordered_json apply_change(const ordered_json& held, const ordered_json& reply) {
  std::set<std::string> dropped;
  for (const auto& id : reply["removed"]) dropped.insert(id.get<std::string>());
  for (const auto& c : reply["changed"]) dropped.insert(c["note"]["id"].get<std::string>());
  std::vector<ordered_json> rest;
  for (const auto& n : held) {
    if (!dropped.contains(n["id"].get<std::string>())) rest.push_back(n);
  }
  // One slot for each note of the new list. With A, B, C held and B changed to place 0, rest is A,
  // C and there are three slots: B takes the first, and the others are filled in order to give B,
  // A, C.
  std::vector<std::optional<ordered_json>> out(rest.size() + reply["changed"].size());
  for (const auto& c : reply["changed"]) {
    const size_t at = c["at"].get<size_t>();
    // Places count in the finished list, so one beyond its end, or one given twice, means the
    // reply contradicts itself.
    if (at >= out.size() || out[at]) {
      ADD_FAILURE() << "bad place " << at;
      return ordered_json();
    }
    out[at] = c["note"];
  }
  ordered_json list = ordered_json::array();
  size_t r = 0;
  // Each changed note has filled a slot of its own, so the empty slots are exactly as many as the
  // notes in rest, and r cannot run past the end.
  for (auto& slot : out) list.push_back(slot ? *slot : rest[r++]);
  return list;
}

}  // namespace

// Whatever happened to the store between two reloads, a window that names
// the version it holds ends with exactly the list a plain request answers,
// and is sent only the change when its version is still known.
TEST_F(DispatcherTest, AListBroughtUpToDateFromItsVersionEqualsTheWholeList) {
  enum class Reply { Change, Whole, None };
  auto reload = [&](HeldList& window) {
    framework::InvokeRequest request;
    request.command = "notes_list";
    request.body = "";
    request.headers["x-list-since"] = window.version;
    auto r = send(std::move(request));
    tasks.run_all();
    EXPECT_TRUE(r->ok) << r->result.dump();
    const ordered_json& reply = r->result;
    // A whole answer is recognised by its "notes" key. A change has "since", "removed" and
    // "changed" instead, and "since" must repeat the version the window named, as the change makes
    // sense for that list alone.
    const bool whole = reply.contains("notes");
    if (whole) {
      window.notes = reply["notes"];
    } else {
      EXPECT_EQ(reply["since"], window.version);
      window.notes = apply_change(window.notes, reply);
    }
    window.version = reply["version"].get<std::string>();
    return whole ? Reply::Whole : Reply::Change;
  };
  auto whole_list = [&] {
    auto r = call("notes_list");
    tasks.run_all();
    // Lists are compared as text, so the order of the notes and of the keys within them counts as
    // well.
    return r->result.dump();
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(create("Note " + std::to_string(i), "body " + std::to_string(i))["id"]);
  ASSERT_TRUE(call("notes_move_category", {{"id", ids[1]}, {"category", "Work"}})->ok);
  ASSERT_TRUE(call("notes_move_category", {{"id", ids[2]}, {"category", "Work"}})->ok);

  auto update = [&](const std::string& id, const std::string& title, const std::string& body,
                    const std::string& category = "") {
    auto r = save(id, {{"title", title}, {"content", body}, {"category", category}});
    ASSERT_TRUE(r->ok) << r->result.dump();
  };
  const fs::path index = data_dir / "metadata.json";
  auto rewrite_index = [&](const std::function<void(ordered_json&)>& edit) {
    auto file = ordered_json::parse(read_file(index));
    edit(file["notes"]);
    write_file(index, file.dump(2) + "\n");
    // The time is moved on so that the outside edit shows in the file's date, even when it follows
    // the store's own write at once.
    fs::last_write_time(index, fs::last_write_time(index) + std::chrono::seconds(5));
  };
  auto entry = [](ordered_json& notes, const std::string& id) -> ordered_json& {
    for (auto& n : notes) {
      if (n["id"] == id) return n;
    }
    throw std::runtime_error("no entry " + id);
  };
  const fs::path moved_to = tmp.path() / "elsewhere";
  fs::create_directories(moved_to);

  // Window a reloads after each row and b after some, so b often has to catch up on several
  // changes in one step.
  HeldList a, b;
  struct Row {
    const char* what;
    std::function<void()> change;
    Reply a;
    Reply b;  // None: window b does not reload this time
  };
  // The rows form one history and cannot be reordered freely: later ones use notes, categories and
  // times that earlier ones set up. Rows that edit the index or a note file by hand must stay
  // before the move of the data directory, because their paths name the old place.
  const Row rows[] = {
      {"first load", [] {}, Reply::Whole, Reply::Whole},
      {"create", [&] { ids.push_back(create("New", "fresh")["id"]); }, Reply::Change, Reply::None},
      {"autosave moves a note first", [&] { update(ids[5], "Note 5", "edited"); }, Reply::Change, Reply::Change},
      {"retitle", [&] { update(ids[6], "Renamed", "body 6"); }, Reply::Change, Reply::None},
      {"delete", [&] { ASSERT_TRUE(call("notes_delete", {{"id", ids[7]}})->ok); }, Reply::Change, Reply::None},
      {"move to a category",
       [&] { ASSERT_TRUE(call("notes_move_category", {{"id", ids[3]}, {"category", "Work"}})->ok); },
       Reply::Change, Reply::Change},
      {"import",
       [&] {
         std::ofstream(tmp.path() / "in.md") << "# Imported\nbody";
         ASSERT_TRUE(call("notes_import_markdown", {{"path", (tmp.path() / "in.md").string()}})->ok);
       },
       Reply::Change, Reply::None},
      {"category renamed",
       [&] { ASSERT_TRUE(call("categories_rename", {{"oldName", "Work"}, {"newName", "Plans"}})->ok); },
       Reply::Change, Reply::None},
      {"index edited outside: a title",
       [&] { rewrite_index([&](ordered_json& notes) { entry(notes, ids[0])["title"] = "By hand"; }); },
       Reply::Change, Reply::Change},
      {"index edited outside: two notes given one time",
       [&] {
         rewrite_index([&](ordered_json& notes) {
           entry(notes, ids[8])["updatedAt"] = "2030-01-01T00:00:00Z";
           entry(notes, ids[9])["updatedAt"] = "2030-01-01T00:00:00Z";
         });
       },
       Reply::Change, Reply::None},
      // Equal times keep the index order, so swapping the two reorders
      // notes that did not change themselves.
      {"index edited outside: those two swapped",
       [&] {
         rewrite_index([&](ordered_json& notes) {
           auto& x = entry(notes, ids[8]);
           auto& y = entry(notes, ids[9]);
           std::swap(x, y);
         });
       },
       Reply::Whole, Reply::None},
      // From here on a list asked again is the one made before, wherever
      // the note files' directories tell that nothing changed.
      {"nothing changed while the directories' times settle",
       [&] { test_support::until_the_list_is_kept(services::notes::default_store().value()); }, Reply::Change,
       Reply::None},
      {"asked again with nothing changed", [] {}, Reply::Change, Reply::None},
      {"note file removed outside",
       [&] { fs::remove(data_dir / "notes" / (ids[4] + "_Note_4.md")); },
       Reply::Change, Reply::Change},
      {"several saves while b waits",
       [&] {
         for (int i = 0; i < 5; ++i) {
           update(ids[0], "By hand", "again " + std::to_string(i));
           // Window a asks after each save, so new versions keep being handed out while b stays on
           // its old one. By the end b's version is no longer known, and b gets the whole list
           // where a still gets changes.
           reload(a);
         }
       },
       Reply::Change, Reply::Whole},
      {"data directory moved",
       [&] {
         // The data directory then follows the configuration alone.
         unsetenv("TAMSEL_QUIREPAD_DATA_DIR");
         ASSERT_TRUE(call("config_migrate_data_dir", {{"newDataDir", moved_to.string()}})->ok);
       },
       Reply::Whole, Reply::Whole},
      {"after a restart", [&] { services::notes::forget_list_versions(); }, Reply::Whole, Reply::Whole},
      {"autosave after the restart", [&] { update(ids[5], "Note 5", "edited again"); }, Reply::Change,
       Reply::Change},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    // The plain list is asked for first, so a window's reload is also tried when the store has
    // just made a list for someone else. The expected text covers the reply kinds alike: a change,
    // once applied, must give the same list.
    const std::string expected = whole_list();
    EXPECT_EQ(reload(a), row.a);
    EXPECT_EQ(a.notes.dump(), expected);
    if (row.b == Reply::None) continue;
    EXPECT_EQ(reload(b), row.b);
    EXPECT_EQ(b.notes.dump(), expected);
  }
}

// An index that names a note twice (edited by hand) cannot be told as a
// change by ids: it is sent whole, also when asked again with nothing
// changed since.
TEST_F(DispatcherTest, AListNamingANoteTwiceIsSentWholeEveryTime) {
  create("One", "1");
  create("Two", "2");
  std::string version = "none";
  auto reload = [&] {
    framework::InvokeRequest request;
    request.command = "notes_list";
    request.body = "";
    request.headers["x-list-since"] = version;
    auto r = send(std::move(request));
    tasks.run_all();
    version = r->result["version"].get<std::string>();
    // True when the reply was the whole list. The version is stored first, so the next call names
    // the one just received.
    return r->result.contains("notes");
  };
  // Fetches a version for the list as it is before the index is edited; the result does not matter
  // here.
  reload();
  const fs::path index = data_dir / "metadata.json";
  auto file = ordered_json::parse(read_file(index));
  file["notes"].push_back(file["notes"][0]);
  write_file(index, file.dump(2) + "\n");
  struct Row {
    const char* what;
    std::function<void()> before;
  };
  // The three rows cover a fresh reading of the index, the point where the list starts to be kept,
  // and an answer from the kept list. The version named is a recent one in each case, so it is the
  // doubled note that forces the whole list.
  const Row rows[] = {
      {"the index read again", [] {}},
      {"asked again once the list is kept",
       [&] { test_support::until_the_list_is_kept(services::notes::default_store().value()); }},
      {"asked again with nothing changed", [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.before();
    EXPECT_TRUE(reload());
  }
}

// A version from an earlier run names another list even when its number
// comes round again.
TEST_F(DispatcherTest, AListVersionFromBeforeARestartIsNotTakenForANewOne) {
  create("One", "1");
  framework::InvokeRequest request;
  request.command = "notes_list";
  request.body = "";
  request.headers["x-list-since"] = "none";
  // Forgetting before each of the first two requests puts both runs in the same starting state, so
  // a version made from a counter alone would come out the same in both.
  services::notes::forget_list_versions();
  auto before = send(request);
  tasks.run_all();
  const std::string old_version = before->result["version"];
  services::notes::forget_list_versions();
  auto again = send(request);
  tasks.run_all();
  // The second run has already handed out a version of its own by now. The old one must not be
  // matched with it, though the notes have not changed, so the whole list is expected.
  request.headers["x-list-since"] = old_version;
  auto after = send(request);
  tasks.run_all();
  EXPECT_NE(again->result["version"], old_version);
  EXPECT_TRUE(after->result.contains("notes")) << after->result.dump();
}
