/*
 * Pins the JSON forms of the update state record: the exact text written, what the reader takes
 * back, and the errors it gives for bad input. full_record supplies a record with its optional
 * fields set for the round trip through the compact page form and the indented file form. The
 * remaining tests feed hand-written JSON to read_update_state, as an object or as an array, and
 * compare records built in different ways. Key order matters throughout, since the array form
 * relies on position alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "json_io/atomic.hpp"
#include "updater/state_record.hpp"

namespace {

using namespace updater;
using namespace std::chrono;

UpdateStateDto full_record() {
  UpdateStateDto s = UpdateStateDto::fresh("1.2.0");
  s.status = UpdateStatus::Downloaded;
  s.latest_version = "1.3.0";
  s.channel = UpdateChannel::Beta;
  s.asset_name = "Q_1.3.0_x64-setup.exe";
  s.asset_path = "/u/downloads/1.3.0/Q_1.3.0_x64-setup.exe";
  s.asset_sha256 = std::string(64, 'a');
  // Zero is a present value and must be written as 0, unlike an absent size, which is written as
  // null.
  s.asset_size = 0;
  s.asset_url = "https://example.test/q.exe";
  s.source = DownloadSourceUsed::MirrorChyan;
  // Gives 2025-03-01T08:30:00Z. Only downloaded_at gets a fraction, so the expected text shows
  // both spellings: ".250Z" with milliseconds and plain "Z" without.
  s.checked_at = sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30};
  s.downloaded_at = *s.checked_at + milliseconds{250};
  s.install_log_path = "/u/logs/install.log";
  s.install_mode = UpdateInstallMode::Test;
  s.install_started_at = *s.checked_at + seconds{1};
  s.install_scheduled_at = *s.checked_at + seconds{2};
  s.install_kind = InstallKind::WindowsNsis;
  // The absent action must still appear in the output, as "action":null.
  s.last_error = UpdateErrorDto::recoverable("updateX", "坏了", std::nullopt);
  return s;
}

TEST(UpdateStateRecord, FreshRecordWritesEveryKey) {
  // Compared as one string, so the order of the eighteen keys is fixed too, and absent values are
  // written as null instead of being left out.
  EXPECT_EQ(UpdateStateDto::fresh("1.2.0").to_page_json(),
            R"({"status":"idle","currentVersion":"1.2.0","latestVersion":null,"channel":"stable","assetName":null,)"
            R"("assetPath":null,"assetSha256":null,"assetSize":null,"assetUrl":null,"source":null,"checkedAt":null,)"
            R"("downloadedAt":null,"installLogPath":null,"installMode":null,"installStartedAt":null,)"
            R"("installScheduledAt":null,"installKind":null,"lastError":null})");
}

TEST(UpdateStateRecord, FullRecordInBothForms) {
  const UpdateStateDto s = full_record();
  EXPECT_EQ(s.to_page_json(),
            R"({"status":"downloaded","currentVersion":"1.2.0","latestVersion":"1.3.0","channel":"beta",)"
            R"("assetName":"Q_1.3.0_x64-setup.exe","assetPath":"/u/downloads/1.3.0/Q_1.3.0_x64-setup.exe",)"
            R"("assetSha256":")" + std::string(64, 'a') + R"(","assetSize":0,"assetUrl":"https://example.test/q.exe",)"
            R"("source":"mirrorChyan","checkedAt":"2025-03-01T08:30:00Z","downloadedAt":"2025-03-01T08:30:00.250Z",)"
            R"("installLogPath":"/u/logs/install.log","installMode":"test","installStartedAt":"2025-03-01T08:30:01Z",)"
            R"("installScheduledAt":"2025-03-01T08:30:02Z","installKind":"windowsNsis",)"
            R"("lastError":{"code":"updateX","message":"坏了","recoverable":true,"action":null}})");
  const std::string file_form = json_io::to_pretty_json(s.to_json()) + "\n";
  // These 24 characters are enough to show the two-space indent, the space after the colon and
  // that status comes first.
  EXPECT_EQ(file_form.substr(0, 24), "{\n  \"status\": \"downloade");
  // The text ends with a newline, so the reader must accept white space after the record.
  EXPECT_EQ(read_update_state(file_form).value(), s);
  EXPECT_EQ(read_update_state(s.to_page_json()).value(), s);
}

TEST(UpdateStateRecord, ReadingAcceptsOffsetsExtrasAndTheArrayForm) {
  // Only status, currentVersion and channel are required; the other keys may be missing.
  auto offset = read_update_state(
      R"({"status":"idle","currentVersion":"1","channel":"stable","checkedAt":"2025-03-01T10:00:00+08:00","x":{"y":1}})");
  ASSERT_TRUE(offset.ok());
  // Times are normalised to UTC: 10:00 at +08:00 is 02:00Z.
  EXPECT_EQ(offset->to_json()["checkedAt"], "2025-03-01T02:00:00Z");
  EXPECT_EQ(offset->to_json().size(), 18u);  // the unknown key is not kept

  // Values stand in the order of the written keys: 7 is eighth and so the asset size, "apply" is
  // fourteenth and so the install mode, and the error object comes last.
  auto array = read_update_state(
      R"(["failed","1",null,"beta",null,null,null,7,null,"github",null,null,null,"apply",null,null,"unknown",)"
      R"({"code":"c","message":"m","recoverable":true,"action":"retry"}])");
  ASSERT_TRUE(array.ok()) << array.error().message;
  EXPECT_EQ(array->asset_size, 7u);
  EXPECT_EQ(array->install_kind, InstallKind::Unknown);
  EXPECT_EQ(array->last_error->action, "retry");
}

TEST(UpdateStateRecord, ReadingRejects) {
  // Supplies the other two required fields, so that a row using it fails for its own reason and
  // not for a missing field.
  const std::string base = R"("currentVersion":"1","channel":"stable")";
  struct Row { std::string text; const char* message_start; };
  // Near misses get different errors: -1 is an integer outside the range of u64, so its value is
  // invalid, while 1.5 and "10" have the wrong type. Variant names are case-sensitive, a repeated
  // key is refused even with the same value, and a time needs an offset.
  const Row rows[] = {
      {R"({"status":"idle","currentVersion":"1"})", "missing field `channel`"},
      {R"({"status":null,)" + base + "}", "invalid type: null, expected enum UpdateStatus"},
      {R"({"status":"Idle",)" + base + "}", "unknown variant `Idle`"},
      {R"({"status":"idle","status":"idle",)" + base + "}", "duplicate field `status`"},
      {R"({"status":"idle",)" + base + R"(,"assetSize":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"status":"idle",)" + base + R"(,"assetSize":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"status":"idle",)" + base + R"(,"assetSize":"10"})", "invalid type: string \"10\", expected u64"},
      {R"({"status":"idle",)" + base + R"(,"checkedAt":"2025-03-01T08:30:00"})", "invalid value: string"},
      {R"({"status":"idle",)" + base + R"(,"lastError":{"code":"c","message":"m"}})", "missing field `recoverable`"},
      {R"({"status":"idle",)" + base + R"(,"source":"mirrorChyanFirst"})", "unknown variant `mirrorChyanFirst`"},
      {R"({"status":"idle",)" + base + "} {}", "trailing characters"},
      {R"(["idle","1",null,"stable"])", "invalid length 4, expected struct UpdateStateDto with 18 elements"},
      {"{", "EOF while parsing"},
  };
  for (const auto& row : rows) {
    auto r = read_update_state(row.text);
    ASSERT_FALSE(r.ok()) << row.text;
    EXPECT_EQ(r.error().code, "json");
    // rfind from position 0 matches only at the start, so this is a prefix test. What follows the
    // prefix, such as a position in the text, is left open.
    EXPECT_EQ(r.error().message.rfind(row.message_start, 0), 0u) << row.text << "\n -> " << r.error().message;
  }
  // Exactly eighteen values; nineteen are too many.
  std::string eighteen = R"(["idle","1",null,"stable")";
  // Four values plus fourteen nulls make the eighteen that the array form demands.
  for (int i = 0; i < 14; ++i) eighteen += ",null";
  EXPECT_TRUE(read_update_state(eighteen + "]").ok());
  EXPECT_FALSE(read_update_state(eighteen + ",null]").ok());
}

TEST(UpdateStateRecord, FailedRecordsDifferOnlyInTheirCheckTime) {
  const auto error = UpdateErrorDto::recoverable("updateStateCorrupted", "m", "retry");
  UpdateStateDto a = UpdateStateDto::failed_with_version("1.2.0", error);
  // Keeps the two clock readings apart, so that the strict comparison below holds.
  std::this_thread::sleep_for(milliseconds(5));
  UpdateStateDto b = UpdateStateDto::failed_with_version("1.2.0", error);
  ASSERT_TRUE(a.checked_at && b.checked_at);
  EXPECT_LT(*a.checked_at, *b.checked_at);
  EXPECT_EQ(a.status, UpdateStatus::Failed);
  EXPECT_EQ(a.last_error, error);
  // With the times made equal, comparing the whole records shows that no other field differs.
  a.checked_at = b.checked_at;
  EXPECT_EQ(a, b);
  // Rebuilds the failed record by hand: a fresh one with status, check time and error set must be
  // equal, so nothing else may depart from the fresh values.
  UpdateStateDto fresh = UpdateStateDto::fresh("1.2.0");
  fresh.status = UpdateStatus::Failed;
  fresh.checked_at = b.checked_at;
  fresh.last_error = error;
  EXPECT_EQ(fresh, b);
}

}  // namespace
