/*
 * Pins down how the settings file is loaded, repaired and saved, using a fresh temporary directory
 * for each test. A load has four outcomes: a missing file is written with defaults, a readable one
 * is returned and left alone, bad content is moved aside and replaced, and a failed read is an
 * error that changes nothing. The later tests cover the record exchanged with the page, and the
 * two writers of the file, the page save and the check-time write-back, which must each keep the
 * other's fields.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "moved_aside.hpp"
#include "json_io/atomic.hpp"
#include "updater/settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace updater;
using test_support::read_file;
using test_support::write_file;

// Compared byte for byte, so key order, two-space indent, the explicit null and the final newline
// are all part of the expected file.
constexpr const char* kDefaultsFile =
    "{\n  \"autoCheck\": true,\n  \"autoDownload\": false,\n  \"checkIntervalHours\": 24,\n"
    "  \"checkSourcePreference\": \"mirrorChyanFirst\",\n  \"downloadSourcePreference\": \"mirrorChyanFirst\",\n"
    "  \"channel\": \"stable\",\n  \"allowPrerelease\": false,\n  \"lastAutoCheckAt\": null\n}\n";

class Settings : public ::testing::Test {
 protected:
  std::vector<std::string> corrupt_copies() { return updater_test::corrupt_copies(paths.root, "settings"); }
  // Must stay above `paths`: members are initialised in declaration order, and `paths` is built
  // from this directory.
  test_support::TempDir tmp;
  UpdatePaths paths{tmp.path()};
};

TEST_F(Settings, MissingFileIsCreatedWithTheDefaults) {
  auto loaded = settings::load(paths);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, StoredUpdateSettings{});
  EXPECT_EQ(read_file(paths.settings_path()), kDefaultsFile);
}

// Files that load: what they give, and whether the file is left as it was.
TEST_F(Settings, ReadableFiles) {
  struct Row { const char* content; std::uint32_t interval; UpdateChannel channel; };
  // Absent fields take their defaults, unknown ones are ignored, and an interval outside 1 to 720
  // is clamped, so 0 gives 1 and 5000 gives 720. A JSON array is read by position:
  // `[true,false,48]` sets the first three fields and leaves the rest at default.
  const Row rows[] = {
      {"{}", 24, UpdateChannel::Stable},
      {R"({"checkIntervalHours":0})", 1, UpdateChannel::Stable},
      {R"({"checkIntervalHours":5000,"channel":"beta"})", 720, UpdateChannel::Beta},
      {R"({"checkIntervalHours":720,"unknown":[1,{}]})", 720, UpdateChannel::Stable},
      {R"([true,false,48])", 48, UpdateChannel::Stable},
      {R"({"lastAutoCheckAt":"2025-01-31T16:15:42.125+08:00"})", 24, UpdateChannel::Stable},
  };
  for (const auto& row : rows) {
    write_file(paths.settings_path(), row.content);
    auto loaded = settings::load(paths);
    ASSERT_TRUE(loaded.ok()) << row.content;
    EXPECT_EQ(loaded->check_interval_hours, row.interval) << row.content;
    EXPECT_EQ(loaded->channel, row.channel);
    EXPECT_EQ(read_file(paths.settings_path()), row.content);  // clamping is not written back
  }
  // Reads the file left by the last row, so that row must stay last. 16:15 at +08:00 comes out as
  // 08:15 UTC with the milliseconds kept.
  EXPECT_EQ(settings::load(paths)->to_json()["lastAutoCheckAt"], "2025-01-31T08:15:42.125Z");
  EXPECT_TRUE(corrupt_copies().empty());
}

TEST_F(Settings, UnreadableFilesAreMovedAsideAndReplaced) {
  // Clamping applies only to numbers that fit the field: 5000 is accepted, but -1 and 4294967296,
  // one more than 32 unsigned bits can hold, make the whole file unreadable. So do a repeated key,
  // a time without an offset and a byte that is not UTF-8.
  const char* contents[] = {
      R"({"channel":"nightly"})",
      R"({"checkIntervalHours":-1})",
      R"({"checkIntervalHours":4294967296})",
      R"({"autoCheck":true,"autoCheck":true})",
      R"({"autoCheck":"yes"})",
      R"({"lastAutoCheckAt":"2025-01-31T08:15:42"})",
      R"({"checkSourcePreference":"mirrorChyan"})",
      "{\"channel\":\"st\xff\"}",
      "{",
  };
  for (const char* content : contents) {
    // Clears the copy made by the previous row, or the count of one below would fail.
    for (const auto& name : corrupt_copies()) fs::remove(paths.root / name);
    write_file(paths.settings_path(), content);
    auto loaded = settings::load(paths);
    ASSERT_TRUE(loaded.ok()) << content;
    EXPECT_EQ(*loaded, StoredUpdateSettings{}) << content;
    EXPECT_EQ(read_file(paths.settings_path()), kDefaultsFile);
    const auto copies = corrupt_copies();
    ASSERT_EQ(copies.size(), 1u) << content;
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(settings\.corrupt-\d{14}\.json)")));
    EXPECT_EQ(read_file(paths.root / copies[0]), content);
  }
}

TEST_F(Settings, AFileThatCannotBeReadStaysAndFails) {
  // A directory at the file's path exists but cannot be read as a file. That is an I/O error, not
  // bad content, so nothing may be renamed or reset.
  fs::create_directories(paths.settings_path());
  auto loaded = settings::load(paths);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().code, "io");
  EXPECT_TRUE(fs::is_directory(paths.settings_path()));
  EXPECT_TRUE(corrupt_copies().empty());
}

TEST_F(Settings, PageRecordForms) {
  const UpdateSettingsDto dto{StoredUpdateSettings{}, true, 32};
  EXPECT_EQ(dto.to_json().dump(),
            R"({"autoCheck":true,"autoDownload":false,"checkIntervalHours":24,"checkSourcePreference":"mirrorChyanFirst",)"
            R"("downloadSourcePreference":"mirrorChyanFirst","channel":"stable","allowPrerelease":false,)"
            R"("lastAutoCheckAt":null,"hasMirrorChyanCdk":true,"mirrorChyanCdkLength":32})");
  EXPECT_EQ(read_update_settings_dto_value(nlohmann::json::parse(dto.to_json().dump())).value(), dto);

  // Leaves out `lastAutoCheckAt` and `mirrorChyanCdkLength`, which may be absent in the object
  // form, and `hasMirrorChyanCdk`, which may not. The array form has no names to go by and needs
  // all ten elements, nulls included.
  const std::string base = R"("autoCheck":true,"autoDownload":false,"checkIntervalHours":24,)"
                           R"("checkSourcePreference":"githubFirst","downloadSourcePreference":"githubFirst",)"
                           R"("channel":"beta","allowPrerelease":true)";
  EXPECT_TRUE(read_update_settings_dto("{" + base + R"(,"hasMirrorChyanCdk":false,"x":1})").ok());
  EXPECT_TRUE(read_update_settings_dto(
                  R"([true,false,24,"githubFirst","githubFirst","beta",true,null,false,null])")
                  .ok());
  struct Row { std::string text; const char* message_start; };
  const Row rows[] = {
      {"{" + base + "}", "missing field `hasMirrorChyanCdk`"},
      {"{" + base + R"(,"hasMirrorChyanCdk":false,"checkIntervalHours":2})", "duplicate field `checkIntervalHours`"},
      {R"([true,false,24,"githubFirst","githubFirst","beta",true,null,false])",
       "invalid length 9, expected struct UpdateSettingsDto with 10 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct UpdateSettingsDto"},
      {"{" + base + R"(,"hasMirrorChyanCdk":false,"mirrorChyanCdkLength":-2})", "invalid value: integer `-2`"},
  };
  for (const auto& row : rows) {
    auto r = read_update_settings_dto(row.text);
    ASSERT_FALSE(r.ok()) << row.text;
    // `rfind` from position 0 is a prefix test, so whatever follows in the message is left open.
    EXPECT_EQ(r.error().message.rfind(row.message_start, 0), 0u) << r.error().message;
  }
}

TEST_F(Settings, PageSaveClampsAndKeepsTheStoredCheckTime) {
  const auto checked = core::parse_rfc3339("2025-01-31T08:15:42Z").value();
  ASSERT_TRUE(settings::store_last_auto_check_at(paths, checked).ok());
  struct Row { std::uint32_t sent, stored; };
  // 0 and 721 lie just outside the range and move to its ends; 720 and 168 pass unchanged.
  for (const Row row : {Row{0, 1}, Row{721, 720}, Row{720, 720}, Row{168, 168}}) {
    UpdateSettingsDto page;
    page.check_interval_hours = row.sent;
    page.channel = UpdateChannel::Beta;
    // One hour later than the stored time, so a save that took the page's value would show up
    // below.
    page.last_auto_check_at = checked + std::chrono::hours(1);
    page.has_mirror_chyan_cdk = true;
    auto stored = settings::save_page_settings(paths, page);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->check_interval_hours, row.stored);
    EXPECT_EQ(stored->last_auto_check_at, checked);
    EXPECT_EQ(*settings::load(paths), *stored);
  }
}

// A save made while a check runs is not undone by the check's write-back,
// however the two interleave.
TEST_F(Settings, CheckTimeWriteBackKeepsConcurrentSaves) {
  // Creates the file first, so both writers start from an existing one.
  ASSERT_TRUE(settings::load(paths).ok());
  std::thread check([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(settings::store_last_auto_check_at(paths, core::now_utc()).ok());
    }
  });
  UpdateSettingsDto page;
  // 200 is below the upper limit of 720, so no value is clamped and the last save must read back
  // as 200. If the other thread wrote back a record read before that save, an older interval would
  // return.
  for (std::uint32_t hours = 1; hours <= 200; ++hours) {
    page.check_interval_hours = hours;
    ASSERT_TRUE(settings::save_page_settings(paths, page).ok());
  }
  check.join();
  auto final_settings = settings::load(paths);
  ASSERT_TRUE(final_settings.ok());
  EXPECT_EQ(final_settings->check_interval_hours, 200u);
  EXPECT_TRUE(final_settings->last_auto_check_at);
}

TEST(SettingsRename, NameAndMissingFile) {
  test_support::TempDir tmp;
  // A missing source counts as success, with nothing to move.
  EXPECT_TRUE(settings::rename_corrupt_file(tmp.path() / "missing.json", "settings").ok());
  write_file(tmp.path() / "state.json", "x");
  ASSERT_TRUE(settings::rename_corrupt_file(tmp.path() / "state.json", "state").ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "state.json"));
  // Counting the entries shows that the renamed copy is all that is left.
  std::size_t moved = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(state\.corrupt-\d{14}\.json)")));
    ++moved;
  }
  EXPECT_EQ(moved, 1u);
}

}  // namespace
