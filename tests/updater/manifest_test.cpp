/*
 * Checks the way from a manifest's bytes to the one asset that fits a machine. Reading must refuse
 * anything but a small regular file, parsing must report the first broken rule with its code and
 * details, and selection must return the first fitting asset or say what it looked for. Most
 * parsing cases begin with one valid manifest and alter a copy, so a refusal can be traced to the
 * alteration. Where the JSON library cannot hold the fault, such as a repeated key or a broken
 * byte, the serialised text is edited instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "support/asset_choice.hpp"
#include "support/platforms.hpp"
#include "updater/manifest.hpp"

using nlohmann::ordered_json;
using updater::manifest::parse_manifest;
using updater::manifest::select_asset;

namespace {

// A SHA-256 digest is 64 characters long in hex, so this passes the format check. The tests here
// hash no package, so the digits themselves do not matter.
const std::string kSha(64, 'a');

// Fills in the fields an asset needs and leaves out the optional mirrorChyanUrl; the tests that
// need it add it themselves.
ordered_json asset(const char* os, const char* arch, const char* kind, const std::string& name) {
  return {{"os", os},         {"arch", arch},
          {"kind", kind},     {"name", name},
          {"sha256", kSha},   {"size", 1024},
          {"githubUrl", "https://github.com/Orvane/tamsel-quirepad/releases/download/v1.3.0/" + name}};
}

// The least that parses: minimumSupportedVersion, mandatory and releaseNotes are absent because
// they are optional. A new required field would have to be added here, or the refusal tests would
// fail for the wrong reason.
ordered_json valid_manifest() {
  return {{"schemaVersion", 1},
          {"appId", "com.tamsel-quirepad.app"},
          {"productName", "Tamsel Quirepad"},
          {"channel", "stable"},
          {"version", "1.3.0"},
          {"tag", "v1.3.0"},
          {"publishedAt", "2026-01-02T03:04:05Z"},
          {"assets", ordered_json::array({asset("windows", "x86_64", "nsis", "app-1.3.0-x64-setup.exe")})}};
}

// The dump is compact, with no blank after the opening brace, which the insertion of a duplicate
// key further down relies on.
std::string text(const ordered_json& j) { return j.dump(); }

struct Refusal {
  const char* name;
  std::function<void(ordered_json&)> change;
  std::string code;
  std::string message;  // whole message, or its start when `prefix`
  bool prefix = false;
  std::map<std::string, std::string> details = {};
};

// The rows with two faults fix the order of the checks: schema before app id, blank names before
// the version, the version before an empty asset list, and the first asset before the second.
// Moving a check in the parser changes which error they report.
TEST(ParseManifest, RefusesInTheOrderOfItsChecks) {
  const std::vector<Refusal> cases = {
      {"schema 2", [](auto& m) { m["schemaVersion"] = 2; }, "updateManifestUnsupportedSchema",
       "更新清单 schemaVersion 暂不受支持", false, {{"schemaVersion", "2"}}},
      {"schema before app id",
       [](auto& m) {
         // Both fields are wrong, and the schema has to win: under an unknown schema the meaning
         // of the other fields is not settled.
         m["schemaVersion"] = 3;
         m["appId"] = "other";
       },
       "updateManifestUnsupportedSchema", "更新清单 schemaVersion 暂不受支持", false, {{"schemaVersion", "3"}}},
      {"app id in capitals", [](auto& m) { m["appId"] = " COM.TAMSEL-QUIREPAD.APP\n"; }, "updateManifestAppIdMismatch",
       "更新清单 appId 与当前应用不匹配", false, {{"appId", "COM.TAMSEL-QUIREPAD.APP"}}},
      {"blank product before bad version",
       [](auto& m) {
         // A name made of blanks counts as empty. Were the version looked at first, the code would
         // be updateVersionInvalid.
         m["productName"] = "   ";
         m["version"] = "nope";
       },
       "updateManifestInvalid", "更新清单格式无效：productName 或 tag 不能为空"},
      {"blank tag", [](auto& m) { m["tag"] = "\t"; }, "updateManifestInvalid", "更新清单格式无效：productName 或 tag 不能为空"},
      {"empty version", [](auto& m) { m["version"] = ""; }, "updateVersionInvalid", "版本号格式无效：", false,
       {{"input", ""}}},
      {"two v", [](auto& m) { m["version"] = "vv1.2.3"; }, "updateVersionInvalid", "版本号格式无效：vv1.2.3", false,
       {{"input", "vv1.2.3"}}},
      {"two parts", [](auto& m) { m["version"] = "1.2"; }, "updateVersionInvalid", "版本号格式无效：1.2", false,
       {{"input", "1.2"}}},
      {"empty minimum", [](auto& m) { m["minimumSupportedVersion"] = ""; }, "updateVersionInvalid", "版本号格式无效：",
       false, {{"input", ""}}},
      {"no assets", [](auto& m) { m["assets"] = ordered_json::array(); }, "updateManifestMissingAssets",
       "更新清单未包含任何可下载资产"},
      {"bad version before empty assets",
       [](auto& m) {
         m["version"] = "x";
         m["assets"] = ordered_json::array();
       },
       "updateVersionInvalid", "版本号格式无效：x", false, {{"input", "x"}}},
      {"blank asset name", [](auto& m) { m["assets"][0]["name"] = " "; }, "updateManifestInvalid",
       "更新清单格式无效：asset.name 不能为空"},
      {"size 0", [](auto& m) { m["assets"][0]["size"] = 0; }, "updateManifestInvalid",
       "更新清单格式无效：asset.size 必须大于 0：app-1.3.0-x64-setup.exe"},
      {"63 digits", [](auto& m) { m["assets"][0]["sha256"] = std::string(63, 'a'); }, "updateManifestInvalid",
       "更新清单格式无效：asset.sha256 无效：app-1.3.0-x64-setup.exe"},
      {"65 digits", [](auto& m) { m["assets"][0]["sha256"] = std::string(65, 'a'); }, "updateManifestInvalid",
       "更新清单格式无效：asset.sha256 无效：app-1.3.0-x64-setup.exe"},
      {"non-hex digit", [](auto& m) { m["assets"][0]["sha256"] = std::string(63, 'a') + "g"; },
       "updateManifestInvalid", "更新清单格式无效：asset.sha256 无效：app-1.3.0-x64-setup.exe"},
      {"http github url", [](auto& m) { m["assets"][0]["githubUrl"] = "http://github.com/x"; }, "updateManifestInvalid",
       "更新清单格式无效：asset.githubUrl 必须使用 https：app-1.3.0-x64-setup.exe"},
      {"capital scheme", [](auto& m) { m["assets"][0]["githubUrl"] = "HTTPS://github.com/x"; },
       "updateManifestInvalid", "更新清单格式无效：asset.githubUrl 必须使用 https：app-1.3.0-x64-setup.exe"},
      {"space before scheme", [](auto& m) { m["assets"][0]["githubUrl"] = " https://github.com/x"; },
       "updateManifestInvalid", "更新清单格式无效：asset.githubUrl 必须使用 https：app-1.3.0-x64-setup.exe"},
      {"empty mirror url", [](auto& m) { m["assets"][0]["mirrorChyanUrl"] = ""; }, "updateManifestInvalid",
       "更新清单格式无效：asset.mirrorChyanUrl 必须使用 https：app-1.3.0-x64-setup.exe"},
      {"only the first bad asset",
       [](auto& m) {
         // The second asset gets a bad hash as well, but the error names only the first, because
         // checking stops at the first fault.
         m["assets"][0]["size"] = 0;
         m["assets"].push_back(asset("macos", "aarch64", "app_zip", "b.zip"));
         m["assets"][1]["sha256"] = "short";
       },
       "updateManifestInvalid", "更新清单格式无效：asset.size 必须大于 0：app-1.3.0-x64-setup.exe"},
  };
  for (const auto& c : cases) {
    // A fresh manifest for each row keeps the changes from adding up.
    ordered_json m = valid_manifest();
    c.change(m);
    auto r = parse_manifest(text(m));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    // A copy, so that "reason" can be checked and then taken out. Looking up a missing key in the
    // map creates an empty entry, which means the check below also fails when the reason was not
    // given at all.
    auto details = r.error().details;
    if (c.code == "updateVersionInvalid") {
      // The parser's own words are its business; that they are there is ours.
      EXPECT_FALSE(details["reason"].empty()) << c.name;
      details.erase("reason");
    }
    // The maps are compared whole, so an unexpected extra detail fails the row just like a missing
    // one.
    EXPECT_EQ(details, c.details) << c.name;
  }
}

TEST(ParseManifest, ReadingFailuresNameTheFaultWithItsPosition) {
  struct Case {
    const char* name;
    std::string document;
    const char* fragment;
  };
  std::string dup = text(valid_manifest());
  // Position 1 is just behind the opening brace, so the document starts with one "tag" and meets
  // the regular one later. The edit is made in the text because a JSON object keeps a single value
  // for each key.
  dup.insert(1, "\"tag\":\"v1\",");
  ordered_json no_os = valid_manifest();
  no_os["assets"][0].erase("os");
  ordered_json no_two = valid_manifest();
  // Two fields are missing and productName is removed first, yet the error must name appId: the
  // order of declaration decides, not the order of removal.
  no_two.erase("productName");
  no_two.erase("appId");
  // Sets a field of the manifest itself; the helper after it does the same within the first asset.
  // Both build their own copy, so the cases stay independent.
  auto with = [](const char* key, ordered_json value) {
    ordered_json m = valid_manifest();
    m[key] = std::move(value);
    return text(m);
  };
  auto asset_with = [](const char* key, ordered_json value) {
    ordered_json m = valid_manifest();
    m["assets"][0][key] = std::move(value);
    return text(m);
  };
  std::string bad_utf8 = text(valid_manifest());
  // The search is case-sensitive, so it passes over the lowercase name in appId and finds the
  // product name. Three bytes, "Tam", become "Ta" and 0xFF, a byte that cannot occur in UTF-8. It
  // is done after the dump, since the library refuses to serialise such a string.
  bad_utf8.replace(bad_utf8.find("Tamsel"), 3, "Ta\xFF");
  const std::vector<Case> cases = {
      {"duplicate tag", dup, "duplicate field `tag`"},
      {"asset without os", text(no_os), "missing field `os`"},
      {"first missing in declaration order", text(no_two), "missing field `appId`"},
      {"capitalised channel", with("channel", "Stable"), "unknown variant `Stable`"},
      {"other os", asset_with("os", "linux"), "unknown variant `linux`"},
      {"other kind", asset_with("kind", "deb"), "unknown variant `deb`"},
      {"negative size", asset_with("size", -1), "expected u64"},
      {"fractional size", asset_with("size", 1.5), "expected u64"},
      {"size as string", asset_with("size", "10"), "expected u64"},
      {"null required", with("tag", nullptr), "invalid type: null"},
      {"number as boolean", with("mandatory", 1), "expected a boolean"},
      {"time without offset", with("publishedAt", "2026-01-02T03:04:05"), "invalid date-time"},
      {"date alone", with("publishedAt", "2026-01-02"), "invalid date-time"},
      {"byte-order mark", "\xEF\xBB\xBF" + text(valid_manifest()), "at line 1 column"},
      {"trailing text", text(valid_manifest()) + " x", "trailing characters"},
      {"no value", "  \n", "EOF"},
      {"invalid utf-8 in a string", bad_utf8, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.document);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, "updateManifestInvalid") << c.name;
    EXPECT_TRUE(r.error().message.starts_with("更新清单格式无效：")) << c.name;
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << c.name << ": " << r.error().message;
    // Every reading failure has to carry a position, including a missing field, which has no place
    // of its own in the text.
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << c.name << ": " << r.error().message;
  }
}

TEST(ParseManifest, AcceptsWhatTheFormatAllowsAndKeepsTextsAsWritten) {
  ordered_json m = valid_manifest();
  // The app id is compared without the surrounding blanks and without a change of case, while the
  // parsed value keeps them, as checked below.
  m["appId"] = " com.tamsel-quirepad.app\n";
  m["version"] = " V1.2.3-beta.1+build.5 ";
  m["minimumSupportedVersion"] = "v0.9.0";
  // The offset is applied and the fraction kept: 11:04:05.25 at +08:00 becomes 03:04:05.250 in
  // UTC.
  m["publishedAt"] = "2026-01-02T11:04:05.25+08:00";
  m["mandatory"] = true;
  // Null in an optional field counts as absent, whereas null in a required one such as "tag" is
  // refused in the test above.
  m["releaseNotes"] = nullptr;
  // Unknown fields are skipped whatever they contain, so the nested arrays, objects and null must
  // not stop the parser.
  m["extra"] = {{"nested", {1, 2, {{"deep", nullptr}}}}};
  m["assets"][0]["sha256"] = std::string(64, 'F');
  m["assets"][0]["mirrorChyanUrl"] = nullptr;
  m["assets"][0]["unknown"] = "skipped";
  // A zip for Windows is an odd pair, but parsing judges each field by itself; whether an asset
  // suits a machine is left to select_asset.
  m["assets"].push_back(asset("windows", "x86_64", "app_zip", "odd.zip"));
  // Blank space after the document is allowed; any other trailing text is refused as trailing
  // characters.
  auto r = parse_manifest(text(m) + "\n\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->app_id, " com.tamsel-quirepad.app\n");
  EXPECT_EQ(r->version, " V1.2.3-beta.1+build.5 ");
  EXPECT_EQ(r->assets[0].sha256, std::string(64, 'F'));
  EXPECT_TRUE(r->mandatory);
  EXPECT_FALSE(r->allow_downgrade);
  EXPECT_FALSE(r->release_notes);
  EXPECT_FALSE(r->assets[0].mirror_chyan_url);
  EXPECT_EQ(core::format_rfc3339(r->published_at), "2026-01-02T03:04:05.250Z");
  auto minimum = r->normalized_minimum_supported_version();
  ASSERT_TRUE(minimum.ok());
  // There are two layers to check: the result may be an error, and the optional inside it is empty
  // when the manifest sets no minimum. Only then is the double dereference below valid.
  ASSERT_TRUE(*minimum);
  EXPECT_EQ(core::to_string(**minimum), "0.9.0");

  // One leading v in either case and blanks around the number are accepted; a second v, as in
  // "vv1.2.3", is refused above.
  for (const char* v : {"v1.2.3", "V1.2.3", " 1.2.3 "}) {
    ordered_json n = valid_manifest();
    n["version"] = v;
    EXPECT_TRUE(parse_manifest(text(n)).ok()) << v;
  }
}

TEST(SelectAsset, TakesTheFirstFittingAssetOrSaysWhatWasSought) {
  using updater::Arch;
  using updater::InstallKind;
  using updater::Os;
  ordered_json m = valid_manifest();
  // The first entry matches Windows on x86_64 but is a zip, so a selection that looked at system
  // and processor alone would take it. The doubled nsis and macOS entries show that the first
  // match wins.
  m["assets"] = ordered_json::array({asset("windows", "x86_64", "app_zip", "never.zip"),
                                     asset("macos", "aarch64", "app_zip", "first-mac.zip"),
                                     asset("windows", "x86_64", "nsis", "setup-a.exe"),
                                     asset("windows", "x86_64", "nsis", "setup-b.exe"),
                                     asset("macos", "aarch64", "app_zip", "second-mac.zip")});
  auto manifest = parse_manifest(text(m));
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;

  struct Case {
    const char* name;
    updater::PlatformInfo platform;
    // The kind asked for is passed separately from the kind in the platform record, so the rows
    // can make the two disagree.
    InstallKind kind;
    std::string chosen;  // empty: failure with `code`
    std::string code = {};
    std::map<std::string, std::string> details = {};
  };
  // Two kinds of failure are told apart. A machine that cannot use the requested kind is
  // unsupported and gets no details, even when a matching asset exists, as for the store copy. A
  // sensible request that no asset meets is "not found" and lists the kind, system and processor
  // sought.
  const std::vector<Case> cases = {
      {"windows nsis", test_support::platform_of(Os::Windows, Arch::X86_64, InstallKind::WindowsNsis), InstallKind::WindowsNsis,
       "setup-a.exe"},
      {"mac bundle", test_support::platform_of(Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle), InstallKind::MacosAppBundle,
       "first-mac.zip"},
      {"linux", test_support::platform_of(Os::Unsupported, Arch::X86_64, InstallKind::Unknown), InstallKind::WindowsNsis, "",
       "updatePlatformUnsupported"},
      {"unknown kind", test_support::platform_of(Os::Windows, Arch::X86_64, InstallKind::Unknown), InstallKind::WindowsNsis, "",
       "updatePlatformUnsupported"},
      {"store copy", test_support::platform_of(Os::Windows, Arch::X86_64, InstallKind::WindowsMsix), InstallKind::WindowsNsis, "",
       "updatePlatformUnsupported"},
      {"mac asked for nsis", test_support::platform_of(Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle), InstallKind::WindowsNsis,
       "", "updatePlatformUnsupported"},
      {"portable without one", test_support::platform_of(Os::Windows, Arch::X86_64, InstallKind::WindowsPortable),
       InstallKind::WindowsPortable, "", "updateManifestAssetNotFound",
       {{"installKind", "WindowsPortable"}, {"os", "Windows"}, {"arch", "X86_64"}}},
      {"arm windows", test_support::platform_of(Os::Windows, Arch::Aarch64, InstallKind::WindowsNsis), InstallKind::WindowsNsis, "",
       "updateManifestAssetNotFound", {{"installKind", "WindowsNsis"}, {"os", "Windows"}, {"arch", "Aarch64"}}},
  };
  for (const auto& c : cases) {
    auto r = select_asset(*manifest, c.platform, c.kind);
    test_support::expect_choice(r, c);
  }
}

TEST(ReadManifestFile, RefusesWhatIsNoSmallRegularFileWithoutBlocking) {
  test_support::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. A reader that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir.path() / "big.json";
  // One byte over the limit is refused and a file of exactly the limit is accepted below, so the
  // bound is inclusive. The content is nothing but spaces, since reading does not parse.
  test_support::write_file(big, std::string(updater::manifest::kMaxManifestBytes + 1, ' '));
  const auto fits = dir.path() / "fits.json";
  test_support::write_file(fits, std::string(updater::manifest::kMaxManifestBytes, ' '));

  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {fifo, "not a regular file"},
      {dir.path(), "not a regular file"},
      {big, "file too large"},
      {dir.path() / "missing.json", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = updater::manifest::read_manifest_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message, c.message) << c.path;
  }
  auto bytes = updater::manifest::read_manifest_file(fits);
  ASSERT_TRUE(bytes.ok());
  // The full size shows that the largest permitted file comes back uncut.
  EXPECT_EQ(bytes->size(), updater::manifest::kMaxManifestBytes);
}

}  // namespace
