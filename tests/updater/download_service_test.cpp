/*
 * Runs the whole download service against a local HTTPS server that plays GitHub, the MirrorChyan
 * API and the download hosts. The fixture prepares the state a successful check would leave; a
 * test changes part of it, adds routes and calls run(). It then compares the result, the state
 * saved on disk and the server's request log, which shows the sources that were tried. The server,
 * its log and the downloaded files last for the whole test, so tests with several runs compare
 * counts or clear the download directory between them.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "support/https_server.hpp"
#include "updater/check/github.hpp"
#include "updater/check/mirror_chyan.hpp"
#include "updater/download/service.hpp"
#include "updater/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace updater;
using namespace updater::download;
using nlohmann::ordered_json;
using test_support::HttpsServer;

constexpr const char* kAsset = "Q_1.3.0_x64-setup.exe";

std::string digest_of(const std::string& bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

class DownloadService : public ::testing::Test {
 protected:
  // Some tests call this again in mid-test to undo their changes. It restores the state and the
  // service settings, but not the files on disk, the request log, the cancel flag or the progress
  // hook.
  void SetUp() override {
    ASSERT_TRUE(paths.ensure_dirs().ok());
    service.transfer.network = test_support::network_settings_for(server);
    // Retry waits take no time here; without this a retried request would slow the test by whole
    // seconds.
    service.transfer.sleep = [](std::chrono::milliseconds) {};
    // Presents the test machine as a Windows x86_64 install made with NSIS, so that the service
    // accepts it and looks for a matching package.
    service.platform_override =
        PlatformInfo{"1.2.0", "com.tamsel-quirepad.app", std::nullopt, std::nullopt, Os::Windows, Arch::X86_64,
                     InstallKind::WindowsNsis};
    // Neither `source` nor `asset_url` is set. A test that sets nothing further leaves both the
    // choice of source and the address to the service.
    state = UpdateStateDto::fresh("1.2.0");
    state.status = UpdateStatus::Available;
    state.latest_version = "1.3.0";
    state.asset_name = kAsset;
    state.asset_size = bytes.size();
    state.asset_sha256 = digest_of(bytes);
    state.checked_at = core::now_utc();
  }

  std::string url(const std::string& host, const std::string& path) { return server.base(host) + path; }

  void serve(const std::string& path, const std::string& body) {
    // The body is copied into the handler because the route outlives this call and its argument.
    server.route(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }

  // The MirrorChyan API answering with a download address.
  void mirror_answers(const std::string& address) {
    server.route_json("/api/resources/" + check::mirror_chyan_resource_id() + "/latest", 200,
                      ordered_json{{"code", 0}, {"msg", ""}, {"data", {{"version_name", "v1.3.0"}, {"url", address}}}}
                          .dump());
  }

  // Counts since the server started, not since the last run; a test with several runs has to
  // subtract or compare.
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  UpdateStateDto saved() { return state::load_with_current_version(paths, "1.2.0").value(); }

  // With no requested source the one in `state` decides. The hook is tested before the call
  // because calling an empty std::function throws.
  core::Result<UpdateDownloadResult> run(std::optional<DownloadSourceUsed> requested = std::nullopt) {
    return service.run(paths, state, requested, cancel, [this](const UpdateDownloadProgressDto& r) {
      if (on_progress) on_progress(r);
    });
  }

  const std::string bytes = std::string(50'000, 'q');
  HttpsServer server;
  test_support::TempDir tmp;
  UpdatePaths paths{tmp.path() / "updates"};
  UpdateDownloadService service;
  UpdateStateDto state;
  // Shared with the running download, so a progress hook can raise it while run() is still
  // working.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::function<void(const UpdateDownloadProgressDto&)> on_progress;
};

// A download that cannot work is refused without touching the network, and the refusal is saved as
// a recoverable failure with a fitting action.
TEST_F(DownloadService, RefusedBeforeAnyRequest) {
  struct Row { const char* name; std::function<void()> change; const char* code; const char* action; };
  // Each row breaks one precondition. The version names a directory below the downloads, so
  // "../1.3.0" would lead out of it and is refused as unsafePath. Without the override the real
  // platform is used, which has no supported install.
  const Row rows[] = {
      {"no size", [this] { state.asset_size.reset(); }, "updateDownloadNotReady", "retryDownload"},
      {"no version", [this] { state.latest_version.reset(); }, "updateDownloadNotReady", "retryDownload"},
      {"this platform", [this] { service.platform_override.reset(); }, "updatePlatformUnsupported",
       "useSupportedInstall"},
      {"a version that is no file name", [this] { state.latest_version = "../1.3.0"; }, "unsafePath", "retryDownload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Repairs what the previous row broke; otherwise the missing size of the first row would
    // decide the later rows too.
    SetUp();
    row.change();
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, row.code);
    const UpdateStateDto s = saved();
    EXPECT_EQ(s.status, UpdateStatus::Failed);
    EXPECT_EQ(s.last_error->code, row.code);
    EXPECT_EQ(s.last_error->action, row.action);
    EXPECT_TRUE(s.last_error->is_recoverable);
  }
  // Checked after the loop, so it covers all rows together.
  EXPECT_EQ(server.request_count(), 0u);
}

// With no source and no stored address, the latest release is looked up first, and its asset with
// the matching name supplies the address.
TEST_F(DownloadService, WithoutASourceGitHubReleaseDataIsAsked) {
  serve("/dl/" + std::string(kAsset), bytes);
  server.route_json("/repos/" + check::github_repository() + "/releases/latest", 200,
                    ordered_json{{"tag_name", "v1.3.0"},
                                 {"assets", ordered_json::array({{{"name", kAsset},
                                                                  {"browser_download_url", url("github.com", "/dl/" + std::string(kAsset))},
                                                                  {"size", bytes.size()},
                                                                  {"digest", "sha256:" + digest_of(bytes)}}})}}
                        .dump());
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().debug();
  EXPECT_EQ(r->source, DownloadSourceUsed::Github);
  EXPECT_EQ(r->version, "1.3.0");
  // The version without its "v" names the directory, and the file keeps the asset's name.
  EXPECT_EQ(r->asset_path, (paths.downloads_dir() / "1.3.0" / kAsset).string());
  EXPECT_EQ(r->to_json()["status"], "downloaded");
  EXPECT_EQ(saved().status, UpdateStatus::Downloaded);
}

// A failed MirrorChyan download is followed by one try at GitHub. The fallback does not work the
// other way round.
TEST_F(DownloadService, MirrorChyanFallsBackToGitHubOnce) {
  state.source = DownloadSourceUsed::MirrorChyan;
  // With the GitHub address already in the state, the fallback needs no release lookup, and no
  // route for one is set.
  state.asset_url = url("github.com", "/direct/" + std::string(kAsset));
  serve("/direct/" + std::string(kAsset), bytes);
  mirror_answers(url("dl.mirrorchyan.com", "/gone/" + std::string(kAsset)));  // answers 404
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().debug();
  EXPECT_EQ(r->source, DownloadSourceUsed::Github);
  // A 404 is not worth repeating, so the mirror address is asked once before the fallback.
  EXPECT_EQ(requests_to("/gone/" + std::string(kAsset)), 1u);
  EXPECT_EQ(requests_to("/direct/" + std::string(kAsset)), 1u);

  // GitHub failing is final: MirrorChyan is never asked after it.
  SetUp();
  // The package from the first half would still verify and be reused, and the missing address
  // would then go unnoticed.
  fs::remove_all(paths.downloads_dir());
  state.asset_url = url("github.com", "/missing/" + std::string(kAsset));
  // Taken before the second run because the log still holds the first run's mirror call.
  const std::size_t mirror_calls = requests_to("/api/resources/" + check::mirror_chyan_resource_id() + "/latest");
  auto github = run(DownloadSourceUsed::Github);
  ASSERT_FALSE(github.ok());
  EXPECT_EQ(github.error().code, "updateDownloadHttpStatus");
  EXPECT_EQ(requests_to("/api/resources/" + check::mirror_chyan_resource_id() + "/latest"), mirror_calls);
  const UpdateStateDto s = saved();
  EXPECT_EQ(s.status, UpdateStatus::Failed);
  EXPECT_EQ(s.source, DownloadSourceUsed::Github);
  EXPECT_EQ(s.last_error->action, "retryDownload");
  // No path is recorded for a package that never arrived, so nothing later can take it for
  // installable.
  EXPECT_FALSE(s.asset_path);
}

// A cancel is the user's decision and not a failure of the mirror, so the service must not go on
// to GitHub.
TEST_F(DownloadService, ACancelledMirrorDownloadDoesNotFallBack) {
  state.source = DownloadSourceUsed::MirrorChyan;
  state.asset_url = url("github.com", "/direct/" + std::string(kAsset));
  serve("/direct/" + std::string(kAsset), bytes);
  const std::string big(4 << 20, 'm');
  // The size has to match the new body, or the declared length would be refused before anything
  // could be cancelled. The digest is dropped because it belongs to the other bytes.
  state.asset_size = big.size();
  state.asset_sha256.reset();
  server.route("/slow/" + std::string(kAsset), [big](const httplib::Request&, httplib::Response& res) {
    // 4 MiB in pieces of 16 KiB makes 256 pieces. At 20 ms each the transfer takes about five
    // seconds, which leaves ample time for the cancel to arrive in mid-body.
    res.set_content_provider(big.size(), "application/octet-stream",
                             [big](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               sink.write(big.data() + offset, std::min<size_t>(16384, big.size() - offset));
                               return true;
                             });
  });
  mirror_answers(url("dl.mirrorchyan.com", "/slow/" + std::string(kAsset)));
  on_progress = [this](const UpdateDownloadProgressDto& p) {
    // Waiting for the first received bytes puts the cancel inside the transfer and not at the
    // opening record of 0 bytes.
    if (p.downloaded_bytes > 0) cancel->store(true);
  };
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "updateDownloadCancelled");
  EXPECT_EQ(requests_to("/direct/" + std::string(kAsset)), 0u);
  const UpdateStateDto s = saved();
  // After a cancel the update is Available again, not Failed, so it can be started anew;
  // last_error still tells what happened.
  EXPECT_EQ(s.status, UpdateStatus::Available);
  EXPECT_EQ(s.last_error->code, "updateDownloadCancelled");
  EXPECT_EQ(s.last_error->action, "retryDownload");
  EXPECT_EQ(s.source, DownloadSourceUsed::MirrorChyan);
}

// The check may have left no digest and a size of 0. The size then counts as unknown and is not
// compared, and the finished download fills in both from the bytes it received, here 50,000.
TEST_F(DownloadService, AMirrorDownloadRecordsWhatItReceived) {
  state.source = DownloadSourceUsed::MirrorChyan;
  state.asset_sha256.reset();
  state.asset_size = 0;
  serve("/m/" + std::string(kAsset), bytes);
  mirror_answers(url("dl.mirrorchyan.com", "/m/" + std::string(kAsset)));
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().debug();
  const UpdateStateDto s = saved();
  EXPECT_EQ(s.status, UpdateStatus::Downloaded);
  EXPECT_EQ(s.asset_sha256, digest_of(bytes));
  EXPECT_EQ(s.asset_size, bytes.size());
}

// With a manifest path set, the GitHub address comes from that file. Its version, asset name and
// digest must agree with what the check stored.
TEST_F(DownloadService, LocalManifest) {
  const fs::path manifest_path = tmp.path() / "manifest.json";
  // Builds a manifest with one asset and varies the three values under test. The size stays right,
  // so a refusal cannot come from it.
  auto manifest = [&](const std::string& version, const std::string& name, const std::string& sha) {
    return ordered_json{{"schemaVersion", 1},
                        {"appId", "com.tamsel-quirepad.app"},
                        {"productName", "Tamsel Quirepad"},
                        {"channel", "stable"},
                        {"version", version},
                        {"tag", "v1.3.0"},
                        {"publishedAt", "2026-01-02T03:04:05Z"},
                        {"assets", ordered_json::array({{{"os", "windows"},
                                                         {"arch", "x86_64"},
                                                         {"kind", "nsis"},
                                                         {"name", name},
                                                         {"sha256", sha},
                                                         {"size", bytes.size()},
                                                         {"githubUrl", url("github.com", "/m/" + name)}}})}}
        .dump();
  };
  serve("/m/" + std::string(kAsset), bytes);
  service.github_manifest_path = manifest_path;
  std::string upper = digest_of(bytes);
  // toupper is defined for unsigned char values and EOF only, hence the cast from a possibly
  // negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row { std::string content; const char* code; };
  // Blanks around the version are ignored and so is the case of a digest, but the asset name must
  // match exactly: "q_" does not find "Q_". An empty code stands for success.
  const Row rows[] = {
      {manifest("  1.3.0 ", kAsset, digest_of(bytes)), ""},
      {manifest("1.3.0", kAsset, upper), ""},  // digests compare without regard to case
      {manifest("1.3.1", kAsset, digest_of(bytes)), "updateDownloadVersionMismatch"},
      {manifest("1.3.0", "q_1.3.0_x64-setup.exe", digest_of(bytes)), "updateManifestAssetNotFound"},
      {manifest("1.3.0", kAsset, std::string(64, 'b')), "updateDownloadAssetMismatch"},
      {"{", "updateManifestInvalid"},
  };
  for (const auto& row : rows) {
    test_support::write_file(manifest_path, row.content);
    // Without this the second row would find the first row's package and need no transfer.
    fs::remove_all(paths.downloads_dir());
    auto r = run(DownloadSourceUsed::Github);
    if (!*row.code) {
      EXPECT_TRUE(r.ok()) << row.content << r.error().debug();
    } else {
      ASSERT_FALSE(r.ok()) << row.content;
      EXPECT_EQ(r.error().code, row.code);
    }
  }
  // A missing file is told apart from one with bad content. Its saved action is
  // configureUpdateSource because a retry would not bring the file back.
  fs::remove(manifest_path);
  auto unreadable = run(DownloadSourceUsed::Github);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, "updateDownloadManifestUnreadable");
  EXPECT_EQ(unreadable.error().details.at("path"), manifest_path.string());
  EXPECT_EQ(saved().last_error->action, "configureUpdateSource");
}

}  // namespace
