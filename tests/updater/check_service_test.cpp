#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "updater/check/service.hpp"
#include "updater/errors.hpp"
#include "updater/settings.hpp"

namespace {

using updater::check::NoNewerRelease;
using updater::check::ProviderAnswer;
using updater::check::UpdateCandidate;

class FakeProvider : public updater::check::UpdateCheckProvider {
 public:
  explicit FakeProvider(ProviderAnswer answer, std::vector<std::string>* asked, std::string name)
      : answer_(std::move(answer)), asked_(asked), name_(std::move(name)) {}
  ProviderAnswer check(const updater::check::UpdateCheckContext& context, std::uint64_t priority) override {
    asked_->push_back(name_ + "@" + std::to_string(priority) + (context.allow_prerelease ? "+pre" : ""));
    return answer_;
  }
  void set_cdk(std::optional<std::string> cdk) override { cdk_ = std::move(cdk); }

 private:
  ProviderAnswer answer_;
  std::vector<std::string>* asked_;
  std::string name_;
  std::optional<std::string> cdk_;
};

UpdateCandidate candidate(const std::string& version) {
  UpdateCandidate c;
  c.version = version;
  c.parsed_version = core::parse_semver(version).value();
  c.asset_name = "app-" + version + "-x64-setup.exe";
  return c;
}

core::AppError not_configured(const char* provider) {
  return updater::errors::provider_not_configured(provider);
}

updater::PlatformInfo windows_installer() {
  updater::PlatformInfo p;
  p.current_version = "1.2.0";
  p.os = updater::Os::Windows;
  p.arch = updater::Arch::X86_64;
  p.install_kind = updater::InstallKind::WindowsNsis;
  p.executable_path = "C:/Program Files/app/app.exe";
  return p;
}

class CheckServiceTest : public ::testing::Test {
 protected:
  void prefer(updater::CheckSourcePreference check, updater::DownloadSourcePreference download) {
    updater::UpdateSettingsDto page;
    page.check_source_preference = check;
    page.download_source_preference = download;
    ASSERT_TRUE(updater::settings::save_page_settings(paths, page).ok());
  }

  core::Result<updater::check::UpdateCheckResult> run(
      std::optional<ProviderAnswer> mirror, std::optional<ProviderAnswer> github,
      std::optional<updater::PlatformInfo> platform = windows_installer(),
      const std::string& version = "1.2.0", std::optional<std::string> cdk = std::nullopt) {
    updater::check::UpdateCheckService service(
        mirror ? std::make_unique<FakeProvider>(*mirror, &asked, "MirrorChyan") : nullptr,
        github ? std::make_unique<FakeProvider>(*github, &asked, "GitHub") : nullptr);
    if (platform) service.set_platform_override(*platform);
    service.set_mirror_chyan_cdk(std::move(cdk));
    return service.run(paths, true, version);
  }

  updater::UpdateStateDto saved() {
    return updater::state::load_with_current_version(paths, "1.2.0").value();
  }

  test_support::TempDir tmp;
  updater::UpdatePaths paths{tmp.path() / "updates"};
  std::vector<std::string> asked;
};

TEST_F(CheckServiceTest, TheRunningPlatformIsRefusedBeforeAnySourceIsAsked) {
  auto outcome = run(candidate("1.3.0"), candidate("1.3.0"), std::nullopt);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, "updatePlatformUnsupported");
  EXPECT_TRUE(asked.empty());
  const auto state = saved();
  EXPECT_EQ(state.status, updater::UpdateStatus::Failed);
  ASSERT_TRUE(state.last_error);
  EXPECT_EQ(state.last_error->action, "useSupportedInstall");
  EXPECT_TRUE(updater::settings::load(paths)->last_auto_check_at.has_value());
}

TEST_F(CheckServiceTest, WithoutAnAnswerTheSourcesAreNotConfigured) {
  struct Case {
    const char* name;
    std::optional<ProviderAnswer> mirror, github;
    std::string code;
    std::optional<std::string> providers;
    std::string action;
  };
  const std::vector<Case> cases = {
      {"no source plugged in", std::nullopt, std::nullopt, "updateSourceNotConfigured", std::nullopt,
       "configureUpdateSource"},
      {"both offline", not_configured("MirrorChyan"), not_configured("GitHub"), "updateSourceNotConfigured",
       "MirrorChyan,GitHub", "configureUpdateSource"},
      {"another error wins", not_configured("MirrorChyan"),
       core::AppError("updateGithubApi", "GitHub API 请求失败：x"), "updateGithubApi", std::nullopt, "retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run(c.mirror, c.github);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    if (c.code == "updateSourceNotConfigured") {
      EXPECT_EQ(outcome.error().message, "更新源尚未配置，当前阶段仅支持本地测试清单注入");
    }
    if (c.providers) {
      EXPECT_EQ(outcome.error().details.at("providers"), *c.providers);
    } else {
      EXPECT_EQ(outcome.error().details.count("providers"), 0u);
    }
    EXPECT_EQ(saved().last_error->action, c.action);
  }
}

TEST_F(CheckServiceTest, TheSourcePreferenceDecidesWhoIsAskedAndWhoWins) {
  using CP = updater::CheckSourcePreference;
  using DP = updater::DownloadSourcePreference;
  UpdateCandidate mirror = candidate("1.3.0");
  mirror.can_download_from_mirror_chyan = true;
  mirror.mirror_chyan_url = mirror.asset_url = "https://mirror.example/app.exe";
  mirror.release_notes = "  ";
  UpdateCandidate github = candidate("1.3.0");
  github.can_download_from_github = true;
  github.github_url = github.asset_url = "https://github.example/app.exe";
  github.sha256 = "ab";
  github.size = 42;
  github.release_notes = "notes";
  struct Case {
    const char* name;
    CP check;
    DP download;
    std::optional<ProviderAnswer> mirror_answer, github_answer;
    std::vector<std::string> asked;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"mirror first says nothing newer: GitHub is not asked",
       CP::MirrorChyanFirst,
       DP::MirrorChyanFirst,
       NoNewerRelease{},
       candidate("1.4.0"),
       {"MirrorChyan@0"},
       R"({"status":"notAvailable","currentVersion":"1.2.0","latestVersion":null,"releaseNotes":null,"mandatory":false,"canDownloadFromMirrorChyan":false,"canDownloadFromGithub":false,"recommendedSource":null,"assetUrl":null})"},
      {"GitHub first says nothing newer: MirrorChyan still offers",
       CP::GithubFirst,
       DP::MirrorChyanFirst,
       mirror,
       NoNewerRelease{},
       {"GitHub@0", "MirrorChyan@1"},
       R"({"status":"available","currentVersion":"1.2.0","latestVersion":"1.3.0","releaseNotes":null,"mandatory":false,"canDownloadFromMirrorChyan":true,"canDownloadFromGithub":false,"recommendedSource":"mirrorChyan","assetUrl":"https://mirror.example/app.exe"})"},
      {"the same version from both is merged",
       CP::MirrorChyanFirst,
       DP::GithubFirst,
       mirror,
       github,
       {"MirrorChyan@0", "GitHub@1"},
       R"({"status":"available","currentVersion":"1.2.0","latestVersion":"1.3.0","releaseNotes":"notes","mandatory":false,"canDownloadFromMirrorChyan":true,"canDownloadFromGithub":true,"recommendedSource":"github","assetUrl":"https://github.example/app.exe"})"},
      {"a failing source is forgotten when the other offers",
       CP::GithubFirst,
       DP::GithubFirst,
       mirror,
       core::AppError("updateGithubApi", "down"),
       {"GitHub@0", "MirrorChyan@1"},
       R"({"status":"available","currentVersion":"1.2.0","latestVersion":"1.3.0","releaseNotes":null,"mandatory":false,"canDownloadFromMirrorChyan":true,"canDownloadFromGithub":false,"recommendedSource":"mirrorChyan","assetUrl":"https://mirror.example/app.exe"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    prefer(c.check, c.download);
    auto outcome = run(c.mirror_answer, c.github_answer);
    ASSERT_TRUE(outcome.ok()) << outcome.error().debug();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(outcome->to_json().dump(), c.result);
  }
  // The merged candidate is what the state keeps for the download.
  const auto state = saved();
  EXPECT_EQ(state.status, updater::UpdateStatus::Available);
  EXPECT_EQ(state.asset_size, 0u) << "a size of 0 is kept, not left out";
}

TEST_F(CheckServiceTest, MergeFillsTheWinnersGapsFromTheOther) {
  prefer(updater::CheckSourcePreference::MirrorChyanFirst,
         updater::DownloadSourcePreference::MirrorChyanFirst);
  UpdateCandidate mirror = candidate("1.3.0");
  mirror.asset_name = "mirror-name";
  mirror.can_download_from_mirror_chyan = true;
  UpdateCandidate github = candidate("1.3.0");
  github.asset_name = "github-name";
  github.size = 42;
  github.sha256 = "ab";
  github.mandatory = true;
  ASSERT_TRUE(run(mirror, github).ok());
  const auto state = saved();
  EXPECT_EQ(state.asset_name, "github-name") << "the size brings its asset name";
  EXPECT_EQ(state.asset_size, 42u);
  EXPECT_EQ(state.asset_sha256, "ab");
  EXPECT_EQ(state.source, updater::DownloadSourceUsed::MirrorChyan);
}

TEST_F(CheckServiceTest, AnAddressWithTheKeyIsAnsweredButNotKept) {
  UpdateCandidate mirror = candidate("1.3.0");
  mirror.can_download_from_mirror_chyan = true;
  mirror.mirror_chyan_url = mirror.asset_url = "https://mirror.example/app.exe?cdk=key-123";
  auto outcome = run(mirror, std::nullopt, windows_installer(), "1.2.0", "key-123");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->asset_url, "https://mirror.example/app.exe?cdk=key-123");
  EXPECT_EQ(saved().asset_url, std::nullopt);
}

TEST_F(CheckServiceTest, NewerVersionWinsOverTheFirstAsked) {
  prefer(updater::CheckSourcePreference::MirrorChyanFirst,
         updater::DownloadSourcePreference::MirrorChyanFirst);
  auto outcome = run(candidate("1.3.0"), candidate("1.3.1"));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->latest_version, "1.3.1");
}

TEST_F(CheckServiceTest, AnUnreadableRunningVersionWritesNothing) {
  auto outcome = run(candidate("1.3.0"), std::nullopt, windows_installer(), "1.2");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, "updateVersionInvalid");
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(updater::settings::load(paths)->last_auto_check_at.has_value());
  auto accepted = run(NoNewerRelease{}, std::nullopt, windows_installer(), " v1.2.0 ");
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->current_version, "1.2.0");
}

}  // namespace

namespace {

TEST(CheckService, AnAddressCarryingTheKeyIsRecognised) {
  struct Case {
    const char* url;
    std::optional<std::string> cdk;
    bool carries;
  };
  const Case cases[] = {
      {"https://mirror.example/d?cdk=abc123", "abc123", true},
      {"https://mirror.example/d?cdk=a%2Bb+c", "a+b c", true},
      {"https://mirror.example/d?cdk=other", "abc123", false},
      {"https://mirror.example/d", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::check::url_carries_key(c.url, c.cdk), c.carries) << c.url;
}

}  // namespace
