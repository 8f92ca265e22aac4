#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "updater/types.hpp"

namespace {

using namespace updater;
namespace sj = core::strict_json;

template <class E>
std::optional<E> read_text(std::string_view json, std::string* error = nullptr) {
  sj::Reader reader(json);
  E value{};
  if (read_enum(reader, value) && reader.finish()) return value;
  if (error) *error = reader.error().message;
  return std::nullopt;
}

// Every value writes its string and reads back unchanged.
template <class E>
void expect_round_trip(std::initializer_list<std::pair<E, const char*>> rows) {
  ASSERT_EQ(rows.size(), EnumNames<E>::entries.size());
  for (const auto& [value, text] : rows) {
    EXPECT_EQ(to_json_text(value), text);
    nlohmann::ordered_json j = value;
    EXPECT_EQ(j.dump(), "\"" + std::string(text) + "\"");
    EXPECT_EQ(read_text<E>(j.dump()), value) << text;
  }
}

TEST(UpdaterEnums, StringsOfEveryValue) {
  expect_round_trip<UpdateStatus>({{UpdateStatus::Idle, "idle"},
                                   {UpdateStatus::Checking, "checking"},
                                   {UpdateStatus::Available, "available"},
                                   {UpdateStatus::Downloading, "downloading"},
                                   {UpdateStatus::Downloaded, "downloaded"},
                                   {UpdateStatus::Installing, "installing"},
                                   {UpdateStatus::InstallScheduled, "installScheduled"},
                                   {UpdateStatus::Failed, "failed"}});
  expect_round_trip<InstallKind>({{InstallKind::WindowsNsis, "windowsNsis"},
                                  {InstallKind::WindowsPortable, "windowsPortable"},
                                  {InstallKind::WindowsMsix, "windowsMsix"},
                                  {InstallKind::MacosAppBundle, "macosAppBundle"},
                                  {InstallKind::Unknown, "unknown"}});
  expect_round_trip<UpdateChannel>({{UpdateChannel::Stable, "stable"}, {UpdateChannel::Beta, "beta"}});
  expect_round_trip<CheckSourcePreference>(
      {{CheckSourcePreference::MirrorChyanFirst, "mirrorChyanFirst"}, {CheckSourcePreference::GithubFirst, "githubFirst"}});
  expect_round_trip<DownloadSourcePreference>({{DownloadSourcePreference::MirrorChyanFirst, "mirrorChyanFirst"},
                                               {DownloadSourcePreference::GithubFirst, "githubFirst"}});
  expect_round_trip<DownloadSourceUsed>({{DownloadSourceUsed::MirrorChyan, "mirrorChyan"}, {DownloadSourceUsed::Github, "github"}});
  expect_round_trip<UpdateInstallMode>({{UpdateInstallMode::Apply, "apply"}, {UpdateInstallMode::Test, "test"}});
  expect_round_trip<Os>({{Os::Windows, "windows"}, {Os::Macos, "macos"}, {Os::Unsupported, "unsupported"}});
  expect_round_trip<Arch>({{Arch::X86_64, "x86_64"}, {Arch::Aarch64, "aarch64"}, {Arch::Unsupported, "unsupported"}});

  EXPECT_EQ(to_json_text(UpdateCheckStatus::NotAvailable), "notAvailable");
  EXPECT_EQ(to_json_text(UpdateCheckStatus::Available), "available");
  EXPECT_EQ(to_json_text(UpdateCheckStatus::Failed), "failed");
}

TEST(UpdaterEnums, DiagnosticNamesOfInstallKinds) {
  EXPECT_EQ(diagnostic_name(InstallKind::WindowsNsis), "WindowsNsis");
  EXPECT_EQ(diagnostic_name(InstallKind::MacosAppBundle), "MacosAppBundle");
  EXPECT_EQ(diagnostic_name(InstallKind::Unknown), "Unknown");
  EXPECT_EQ(diagnostic_name(Arch::X86_64), "X86_64");
}

TEST(UpdaterEnums, ReadingIsStrict) {
  struct Row { const char* json; const char* message; };
  const Row rows[] = {
      {R"("Stable")", "unknown variant `Stable`, expected `stable` or `beta`"},
      {R"("STABLE")", "unknown variant `STABLE`, expected `stable` or `beta`"},
      {R"(" stable")", "unknown variant ` stable`, expected `stable` or `beta`"},
      {R"("nightly")", "unknown variant `nightly`, expected `stable` or `beta`"},
      {"0", "invalid type: integer `0`, expected enum UpdateChannel"},
      {"null", "invalid type: null, expected enum UpdateChannel"},
  };
  for (const auto& row : rows) {
    std::string error;
    EXPECT_FALSE(read_text<UpdateChannel>(row.json, &error)) << row.json;
    EXPECT_EQ(error, row.message) << row.json;
  }
  EXPECT_EQ(read_text<UpdateChannel>(R"("stable")"), UpdateChannel::Stable);

  std::string error;
  EXPECT_FALSE(read_text<UpdateStatus>(R"("Idle")", &error));
  EXPECT_EQ(error,
            "unknown variant `Idle`, expected one of `idle`, `checking`, `available`, `downloading`, "
            "`downloaded`, `installing`, `installScheduled`, `failed`");
}

TEST(UpdaterEnums, SourceStringsBelongToTheirOwnEnumerations) {
  EXPECT_TRUE(read_text<CheckSourcePreference>(R"("mirrorChyanFirst")"));
  EXPECT_TRUE(read_text<DownloadSourcePreference>(R"("mirrorChyanFirst")"));
  EXPECT_FALSE(read_text<DownloadSourceUsed>(R"("mirrorChyanFirst")"));
  EXPECT_TRUE(read_text<DownloadSourceUsed>(R"("mirrorChyan")"));
  EXPECT_FALSE(read_text<CheckSourcePreference>(R"("mirrorChyan")"));
  EXPECT_FALSE(read_text<DownloadSourcePreference>(R"("mirrorChyan")"));
  EXPECT_TRUE(read_text<CheckSourcePreference>(R"("githubFirst")"));
  EXPECT_TRUE(read_text<DownloadSourcePreference>(R"("githubFirst")"));
  EXPECT_FALSE(read_text<DownloadSourceUsed>(R"("githubFirst")"));
}

TEST(DownloadProgress, KeysAndNulls) {
  struct Row {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    const char* json;
  };
  const Row rows[] = {
      {512, 2048, R"({"version":"1.3.0","assetName":"a.dmg","downloadedBytes":512,"totalBytes":2048,"percent":25.0,"bytesPerSecond":100,"source":"github"})"},
      {512, std::nullopt, R"({"version":"1.3.0","assetName":"a.dmg","downloadedBytes":512,"totalBytes":null,"percent":null,"bytesPerSecond":100,"source":"github"})"},
      {512, 0, R"({"version":"1.3.0","assetName":"a.dmg","downloadedBytes":512,"totalBytes":0,"percent":null,"bytesPerSecond":100,"source":"github"})"},
      // More on disk than announced never reads above 100.
      {4096, 2048, R"({"version":"1.3.0","assetName":"a.dmg","downloadedBytes":4096,"totalBytes":2048,"percent":100.0,"bytesPerSecond":100,"source":"github"})"},
  };
  for (const auto& row : rows) {
    UpdateDownloadProgressDto p{"1.3.0", "a.dmg", row.downloaded, row.total,
                                UpdateDownloadProgressDto::percent_of(row.downloaded, row.total), 100,
                                DownloadSourceUsed::Github};
    EXPECT_EQ(p.to_json().dump(), row.json);
  }
  UpdateDownloadProgressDto odd{"1", "a", 0, 1, std::numeric_limits<double>::quiet_NaN(), 0, DownloadSourceUsed::MirrorChyan};
  EXPECT_TRUE(odd.to_json()["percent"].is_null());
  odd.percent = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(odd.to_json()["percent"].is_null());
}

}  // namespace
