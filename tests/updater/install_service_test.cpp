/*
 * Follows an update from a downloaded package to a running helper. The service tests hand a record
 * to UpdateInstallService, let a fake executor capture the launch request, and compare what
 * state.json held during the launch with what it holds afterwards. Two smaller tests cover the
 * environment variables and the search for a macOS bundle. The end-to-end tests start the fake
 * application as a real process, wait for it to exit, and then read result.json, the log and the
 * saved state, because those files are all that the processes share with the test.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "helper_run_fixture.hpp"
#include "updater/install/service.hpp"
#include "updater/install/target.hpp"
#include "updater/sha256.hpp"

using namespace helper_test;
using namespace updater::install;
using updater::InstallKind;
using updater::UpdateStatus;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The hash is dereferenced without a check, so the path must name a readable file.
std::string HelperRunFixture::sha256_of(const fs::path& p) { return *updater::sha256_hex(p); }

namespace {

// Records the request and what "state.json" held while it ran.
class FakeExecutor : public InstallExecutor {
 public:
  std::optional<HelperLaunchRequest> request;
  std::string state_during;
  // Succeeds unless a test replaces it. It runs after state.json has been captured, so whatever a
  // replacement writes to that file does not show in state_during.
  std::function<core::Status(const HelperLaunchRequest&)> answer = [](const HelperLaunchRequest&) {
    return core::Status();
  };
  // Has to be set before the first execute, since the state file is found through it; the fixture
  // does this in SetUp.
  updater::UpdatePaths paths;

  core::Status execute(const HelperLaunchRequest& r) override {
    request = r;
    state_during = read_file(paths.state_path());
    return answer(r);
  }
};

// The platform is fixed to Windows on x86_64 whatever machine runs the tests, so the install kind
// is what varies between rows.
updater::PlatformInfo platform_of(InstallKind kind, std::optional<std::string> exe) {
  updater::PlatformInfo p;
  p.current_version = "1.2.0";
  p.os = updater::Os::Windows;
  p.arch = updater::Arch::X86_64;
  p.install_kind = kind;
  p.executable_path = std::move(exe);
  return p;
}

class InstallService : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  updater::UpdatePaths paths;
  // Shared with the service under test, which lets the test read the captured request after a run
  // and swap the answer between runs.
  std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
  updater::UpdateStateDto state;
  fs::path program;

  void SetUp() override {
    paths.root = dir.path() / "updates";
    // The update directories must exist before the package is written below one of them and before
    // a run saves its state.
    ASSERT_TRUE(paths.ensure_dirs().ok());
    executor->paths = paths;
    program = dir.path() / "Program Files/Quirepad/Quirepad.exe";
    write_file(program, "program");
    // The package has to lie under the downloads directory: a later row points the record at an
    // existing file elsewhere and expects a refusal.
    auto asset = paths.downloads_dir() / "1.3.0/pkg.msi";
    write_file(asset, "package");
    // This record is handed to run as an argument and is not saved here, so what state.json
    // contains during a test comes from the runs and from the executor's answer.
    state = updater::UpdateStateDto::fresh("1.2.0");
    state.status = UpdateStatus::Downloaded;
    state.latest_version = "1.3.0";
    state.asset_name = "pkg.msi";
    state.asset_path = asset.string();
    // Hash and size describe the real file: "package" is seven bytes long, and the same 7 is
    // expected later in the helper's command.
    state.asset_sha256 = *updater::sha256_hex(asset);
    state.asset_size = 7;
  }

  UpdateInstallService service(InstallKind kind, updater::UpdateInstallMode mode = updater::UpdateInstallMode::Apply) {
    return UpdateInstallService(platform_of(kind, program.string()), executor, mode);
  }
  updater::UpdateStateDto saved() {
    auto r = updater::read_update_state(read_file(paths.state_path()));
    EXPECT_TRUE(r.ok());
    // A record that cannot be read has already been noted as a failure above; the default value
    // lets the test go on without dereferencing an error.
    return r.ok() ? *r : updater::UpdateStateDto();
  }
};

}  // namespace

TEST_F(InstallService, ApplyRunSchedulesBeforeTheHelperStarts) {
  auto result = service(InstallKind::WindowsNsis).run(paths, state);
  ASSERT_TRUE(result.ok()) << result.error().debug();
  EXPECT_EQ(result->status, UpdateStatus::InstallScheduled);
  EXPECT_EQ(result->mode, updater::UpdateInstallMode::Apply);
  // The request is dereferenced on the next line, so the test has to stop here if the executor was
  // not reached.
  ASSERT_TRUE(executor->request);
  const auto& c = executor->request->command;
  EXPECT_EQ(result->log_path, c.log_path.string());
  // This is the file as the helper would find it at launch. If the service saved the schedule
  // after starting the helper, the record could still lack the status and log path when the helper
  // reads it, or could overwrite what the helper had written.
  auto during = updater::read_update_state(executor->state_during);
  ASSERT_TRUE(during.ok());
  EXPECT_EQ(during->status, UpdateStatus::InstallScheduled);
  EXPECT_TRUE(during->install_scheduled_at.has_value());
  // Scheduling and starting are recorded apart: at this point the install has been handed over but
  // has not begun.
  EXPECT_FALSE(during->install_started_at.has_value());
  EXPECT_EQ(during->install_log_path, c.log_path.string());

  EXPECT_EQ(c.state_path, paths.root / "state.json");
  EXPECT_EQ(c.asset_path, fs::path(*state.asset_path));
  EXPECT_EQ(c.target_path, program);
  // The process to wait for is the one that runs the service, which in this test is the test
  // program itself.
  EXPECT_EQ(c.wait_pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(c.mode, updater::helper::UpdateHelperMode::Apply);
  EXPECT_EQ(c.install_kind, InstallKind::WindowsNsis);
  EXPECT_EQ(c.current_version, "1.2.0");
  EXPECT_EQ(c.target_version, "1.3.0");
  EXPECT_EQ(c.asset_size, 7u);
  EXPECT_EQ(c.ready_path.parent_path(), paths.staging_dir());
  // The helper sits one directory deeper than the ready marker: the marker lies directly in
  // staging, the helper in a subdirectory of it.
  EXPECT_EQ(executor->request->helper_path.parent_path().parent_path(), paths.staging_dir());
}

TEST_F(InstallService, RefusalsAreRecordedWithTheirAction) {
  // The action follows from the kind of obstacle: an incomplete record can be retried, an install
  // kind that cannot update itself needs another kind of install, and a package in the wrong place
  // has to be downloaded again.
  struct Row {
    const char* name;
    std::function<void(updater::UpdateStateDto&)> change;
    std::optional<InstallKind> kind;  // absent: the real platform of this build
    std::string code, action;
  } rows[] = {
      {"downloading", [](auto& s) { s.status = UpdateStatus::Downloading; }, InstallKind::WindowsNsis,
       "updateInstallNotReady", "retryInstall"},
      {"no hash", [](auto& s) { s.asset_sha256.reset(); }, InstallKind::WindowsNsis, "updateInstallNotReady",
       "retryInstall"},
      {"portable", [](auto&) {}, InstallKind::WindowsPortable, "updatePortableManualOnly", "useSupportedInstall"},
      {"msix", [](auto&) {}, InstallKind::WindowsMsix, "updateStoreManagedManualOnly", "useSupportedInstall"},
      {"unknown", [](auto&) {}, InstallKind::Unknown, "updatePlatformUnsupported", "useSupportedInstall"},
      {"this Linux build", [](auto&) {}, std::nullopt, "updatePlatformUnsupported", "useSupportedInstall"},
      {"package outside downloads", [this](auto& s) { s.asset_path = program.string(); }, InstallKind::WindowsNsis,
       "updateInstallAssetMissing", "retryDownload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row changes a copy, so one row's damage does not reach the next.
    auto s = state;
    row.change(s);
    UpdateInstallService svc = row.kind ? service(*row.kind) : UpdateInstallService();
    // Replaced for the default-built service as well, so that a launch by mistake would land in
    // the fake and be noticed in the last check of the row.
    svc.executor = executor;
    // The executor is shared by all rows; a request left from an earlier one would hide whether
    // this row launched anything.
    executor->request.reset();
    auto result = svc.run(paths, s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, row.code);
    auto rec = saved();
    EXPECT_EQ(rec.status, UpdateStatus::Failed);
    EXPECT_EQ(rec.last_error->code, row.code);
    EXPECT_EQ(rec.last_error->action, row.action);
    // The refusal comes before a log is chosen, so the record must not point to one. A failure
    // during the launch does keep its log path, as the next test shows.
    EXPECT_FALSE(rec.install_log_path.has_value());
    EXPECT_FALSE(executor->request.has_value());
  }
}

TEST_F(InstallService, ExecutorFailureAndTestMode) {
  executor->answer = [](const HelperLaunchRequest& r) -> core::Status {
    return core::AppError("updateInstallHelperHandshakeFailed", "等待更新安装助手就绪超时")
        .with_detail("readyPath", r.command.ready_path.string());
  };
  auto failed = service(InstallKind::WindowsNsis).run(paths, state);
  ASSERT_FALSE(failed.ok());
  auto rec = saved();
  EXPECT_EQ(rec.status, UpdateStatus::Failed);
  EXPECT_EQ(rec.last_error->code, "updateInstallHelperHandshakeFailed");
  EXPECT_EQ(rec.last_error->action, "retryInstall");
  // The launch had been attempted, so the log path stays in the record and leads to whatever the
  // helper managed to write.
  EXPECT_EQ(rec.install_log_path, executor->request->command.log_path.string());
  EXPECT_EQ(rec.install_mode, updater::UpdateInstallMode::Apply);
  EXPECT_TRUE(rec.install_started_at.has_value());

  executor->answer = [](const HelperLaunchRequest&) { return core::Status(); };
  // The run receives the in-memory record, still Downloaded, while state.json holds the failure of
  // the first half. That is why the capture during this run is expected to show Failed: it proves
  // that test mode left the file alone until the helper was done.
  auto tested = service(InstallKind::WindowsNsis, updater::UpdateInstallMode::Test).run(paths, state);
  ASSERT_TRUE(tested.ok());
  EXPECT_EQ(tested->status, UpdateStatus::Downloaded);
  EXPECT_EQ(tested->mode, updater::UpdateInstallMode::Test);
  EXPECT_EQ(executor->request->command.mode, updater::helper::UpdateHelperMode::Test);
  // Nothing is scheduled in test mode, before or after.
  EXPECT_EQ(updater::read_update_state(executor->state_during)->status, UpdateStatus::Failed);
  rec = saved();
  EXPECT_EQ(rec.status, UpdateStatus::Downloaded);
  EXPECT_EQ(rec.install_mode, updater::UpdateInstallMode::Test);
  EXPECT_TRUE(rec.install_started_at.has_value());
  EXPECT_FALSE(rec.install_scheduled_at.has_value());
  // A successful test run wipes the earlier failure and returns the record to Downloaded, so the
  // real install can still follow.
  EXPECT_FALSE(rec.last_error.has_value());
}

TEST_F(InstallService, FailureTheHelperRecordedForThisRunWins) {
  struct Row {
    bool same_log;
    bool with_error;
    bool fails;
  } rows[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& row : rows) {
    // Plays a helper that writes its failure to state.json and still lets the launch succeed. The
    // service can learn of the failure only by reading the file again after execute returns.
    executor->answer = [&](const HelperLaunchRequest& r) {
      auto s = state;
      s.status = UpdateStatus::Failed;
      s.install_log_path = row.same_log ? r.command.log_path.string() : "/elsewhere.log";
      if (row.with_error) s.last_error = updater::UpdateErrorDto::recoverable("updateInstallWaitTimedOut", "超时", "retryInstall");
      EXPECT_TRUE(updater::state::save(paths, s).ok());
      return core::Status();
    };
    auto result = service(InstallKind::WindowsNsis).run(paths, state);
    EXPECT_EQ(!result.ok(), row.fails);
    if (!result.ok()) {
      EXPECT_EQ(result.error().code, "updateInstallWaitTimedOut");
      EXPECT_TRUE(result.error().details.empty());
    }
  }
}

TEST(InstallEnvironment, ModeAndHelperOverride) {
  // Blanks around a value are trimmed, and a path made of blanks counts as unset. The mode is
  // case-sensitive: " test " selects Test, but "Test" falls back to Apply, and so does "watchdog",
  // which cannot be chosen from outside.
  struct Row {
    const char* mode;
    const char* helper;
    updater::UpdateInstallMode expected;
    std::optional<fs::path> override_path;
  } rows[] = {
      {" test ", nullptr, updater::UpdateInstallMode::Test, std::nullopt},
      {"Test", "   ", updater::UpdateInstallMode::Apply, std::nullopt},
      {"watchdog", " /opt/helper ", updater::UpdateInstallMode::Apply, fs::path("/opt/helper")},
      {"apply", nullptr, updater::UpdateInstallMode::Apply, std::nullopt},
      {nullptr, nullptr, updater::UpdateInstallMode::Apply, std::nullopt},
  };
  for (const auto& row : rows) {
    // Environment variables belong to the whole process, so each row sets or removes both; a null
    // left untouched would inherit the value of the row before.
    row.mode ? setenv("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE", row.mode, 1) : unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE");
    row.helper ? setenv("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH", row.helper, 1) : unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH");
    auto s = UpdateInstallService::from_env();
    EXPECT_EQ(s.mode, row.expected) << (row.mode ? row.mode : "unset");
    EXPECT_EQ(s.helper_path_override, row.override_path);
    EXPECT_FALSE(s.platform_override.has_value());
  }
  unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE");
  unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH");

  UpdateInstallService missing;
  // An override that names no file is an error of its own that shows the path, and the service
  // does not fall back to searching elsewhere.
  missing.helper_path_override = "/no/such/helper";
  auto r = missing.resolve_helper_source_path(platform_of(InstallKind::MacosAppBundle, std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "updateHelperNotFound");
  EXPECT_EQ(r.error().details.at("helperPath"), "/no/such/helper");
}

TEST(InstallTarget, BundleCandidatesAreListedOnce) {
  updater::PlatformInfo p = platform_of(InstallKind::MacosAppBundle, "/Applications/X.app/Contents/MacOS/X");
  // The trailing slash makes this differ as text from the candidate built out of "/Applications"
  // and the bundle's name. Both mean the same bundle, so it is listed once, in the spelling of the
  // platform record.
  p.macos_app_bundle_path = "/Applications/X.app/";
  auto list = macos_bundle_candidates(p, {"/Applications", "/Users/u/Applications"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], fs::path("/Applications/X.app/"));
  EXPECT_EQ(list[1], fs::path("/Users/u/Applications/X.app"));
  // Neither the bundle nor the executable exists at this place, so no target can be offered and
  // the platform is reported as unsupported.
  p.macos_app_bundle_path = "/nowhere/X.app";
  p.executable_path = "/nowhere/X.app/Contents/MacOS/X";
  auto target = resolve_install_target(p);
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().code, "updatePlatformUnsupported");
}

namespace {

// The fake application installs through the real executor and helper, then
// ends, as the application does after an applied install.
class InstallEndToEnd : public HelperRunFixture {
 protected:
  void SetUp() override {
    // The base class must go first, since it provides the asset and state paths used below.
    HelperRunFixture::SetUp();
    msiexec_installs_new_version();
    auto record = updater::UpdateStateDto::fresh("1.2.0");
    record.status = UpdateStatus::Downloaded;
    record.latest_version = "1.3.0";
    record.asset_name = "pkg.msi";
    record.asset_path = asset.string();
    record.asset_sha256 = sha256_of(asset);
    record.asset_size = fs::file_size(asset);
    // The application runs as a separate process, so the record has to reach it through the state
    // file and not as an argument.
    test_support::write_file(state, record.to_json().dump(2) + "\n");
    // Must be set before start_app, because a process receives its environment when it starts. The
    // test's own application binary serves as the helper.
    setenv("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH", QP_APP_EXE, 1);
  }
  void TearDown() override {
    HelperRunFixture::TearDown();
    unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_PATH");
    // The mode is removed here even though one test alone sets it, so that it cannot leak into
    // later tests when that one stops at a failed ASSERT.
    unsetenv("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE");
  }
  // Takes whichever entry the directory yields first, which is definite only while a run writes a
  // single log. An empty directory gives an empty path.
  fs::path log_file() {
    for (auto& e : fs::directory_iterator(updates / "logs")) return e.path();
    return {};
  }
  // Reads the file anew every 50 ms, since other processes are writing to it and it may not exist
  // at first. The steady clock keeps a change of the system time from stretching or cutting the
  // limit.
  bool log_shows(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (read_file(log_file()).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace

TEST_F(InstallEndToEnd, AppliedInstallRelaunchesTheNewVersionOnce) {
  pid_t app = start_app({"install", updates.string()});
  // On a failure the application's own result is printed, as its exit code says little about the
  // cause.
  ASSERT_EQ(wait_exit(app), 0) << read_file(updates / "result.json");
  auto result = nlohmann::json::parse(read_file(updates / "result.json"));
  EXPECT_EQ(result["status"], "installScheduled");
  EXPECT_EQ(result["mode"], "apply");
  // The application exits while the helpers are still at work, so this line in the log is the
  // signal that they are done. The checks on log order, state and relaunches depend on waiting for
  // it first.
  ASSERT_TRUE(log_shows("update helper completed; watchdog marker found at ")) << read_file(log_file());
  // The two helpers write one log side by side, so only each one's own
  // lines keep their order.
  const std::string text = read_file(log_file());
  EXPECT_TRUE(lines_in_order(text, {
      "mode=apply",
      "writing helper ready marker ",
      "installer completed for version 1.3.0",
      "relaunching executable " + target.string(),
  }));
  // The second sequence shares its first line with the one above and then follows the watchdog,
  // which starts only after the first helper has announced that it is ready.
  EXPECT_TRUE(lines_in_order(
      text, {"writing helper ready marker ", "mode=watchdog", "update helper completed; watchdog marker found at "}));
  EXPECT_EQ(saved_state().status, UpdateStatus::Installing);
  // Exactly one line is expected and it comes from "v2": the new program was started, and the
  // watchdog did not start it a second time.
  EXPECT_EQ(relaunches(1), std::vector<std::string>{relaunch_line("v2")});
}

TEST_F(InstallEndToEnd, TestModeValidatesWithoutAWatchdog) {
  setenv("TAMSEL_QUIREPAD_UPDATE_HELPER_MODE", "test", 1);
  pid_t app = start_app({"install", updates.string()});
  ASSERT_EQ(wait_exit(app), 0) << read_file(updates / "result.json");
  auto result = nlohmann::json::parse(read_file(updates / "result.json"));
  EXPECT_EQ(result["status"], "downloaded");
  EXPECT_EQ(result["mode"], "test");
  // The log is read once, without polling, so the validation line must already be there when the
  // application has exited. In test mode there is no later helper work to wait for.
  std::string text = read_file(log_file());
  EXPECT_NE(text.find("validated test request from 1.2.0 to 1.3.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("mode=watchdog"), std::string::npos);
  bool ready = false;
  // The marker's name differs from run to run, so the search goes by extension. Finding one shows
  // that the helper got as far as its handshake in test mode too.
  for (auto& e : fs::directory_iterator(staging)) ready = ready || e.path().extension() == ".marker";
  EXPECT_TRUE(ready);
  EXPECT_EQ(saved_state().status, UpdateStatus::Downloaded);
  EXPECT_TRUE(relaunches(0).empty());
}
