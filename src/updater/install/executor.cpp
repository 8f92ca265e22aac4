#include "updater/install/executor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/text.hpp"
#include "updater/errors.hpp"
#include "updater/helper/markers.hpp"
#include "updater/install/staging.hpp"
#include "updater/process/process.hpp"

namespace updater::install {

namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& p) { return core::to_lossy_utf8(p.native()); }

core::Result<std::unique_ptr<process::Child>> start_helper(const fs::path& helper,
                                                          const helper::UpdateHelperCommand& command) {
  auto args = helper_process_args(command);
  process::Command c = process::Command::of(helper.native(), {args.begin(), args.end()});
  c.stdin_mode = c.stdout_mode = c.stderr_mode = process::Stdio::Null;
  return process::spawn(c);
}

// Kills a helper this launch gives up on and collects it, so that neither
// it nor its zombie outlives the failed launch.
void kill_and_reap(process::Child& child) {
  (void)child.kill();
  (void)child.wait();
}

core::AppError handshake_failed(std::string message) {
  return errors::app_error("updateInstallHelperHandshakeFailed", std::move(message));
}

}  // namespace

core::Status ProcessInstallExecutor::execute(const HelperLaunchRequest& request) {
  const auto& command = request.command;
  for (const auto& stale : {command.ready_path, helper::relaunch_marker_path(command.ready_path),
                            helper::completion_marker_path(command.ready_path)}) {
    ::unlink(stale.c_str());
  }

  auto started = start_helper(request.helper_path, command);
  if (!started.ok()) {
    return errors::with_detail(
        errors::app_error("updateInstallSpawnFailed", "启动更新安装助手失败：" + started.error().message), "helperPath",
        display(request.helper_path));
  }
  auto& helper = *started;

  auto deadline = std::chrono::steady_clock::now() + handshake;
  for (;;) {
    // The marker first: a helper that is ready and ends at once is ready.
    if (helper::path_exists(command.ready_path)) break;
    auto state = helper->try_wait();
    if (!state.ok()) return handshake_failed("更新安装助手在握手前退出：" + state.error().message);
    if (*state) {
      return errors::with_detail(handshake_failed("更新安装助手在握手前退出，状态码：" + (*state)->describe()),
                                 "helperPath", display(request.helper_path));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(*helper);
      return errors::with_detail(handshake_failed("等待更新安装助手就绪超时"), "readyPath",
                                 display(command.ready_path));
    }
    std::this_thread::sleep_for(poll);
  }

  if (command.mode == helper::UpdateHelperMode::Test) {
    // A test run ends right after its marker and nothing watches it: a
    // watchdog would record a failure and start the program. Collect it.
    auto until = std::chrono::steady_clock::now() + handshake;
    while (std::chrono::steady_clock::now() < until) {
      auto state = helper->try_wait();
      if (!state.ok() || *state) break;
      std::this_thread::sleep_for(poll);
    }
    return {};
  }

  helper::UpdateHelperCommand watchdog = command;
  watchdog.mode = helper::UpdateHelperMode::Watchdog;
  watchdog.wait_pid = static_cast<std::uint32_t>(helper->pid());
  auto watching = start_helper(request.helper_path, watchdog);
  if (!watching.ok()) {
    kill_and_reap(*helper);
    return errors::with_detail(
        errors::app_error("updateInstallSpawnFailed", "启动更新安装助手监控进程失败：" + watching.error().message),
        "helperPath", display(request.helper_path));
  }
  // Both keep running after the application ends; neither is waited for.
  return {};
}

}  // namespace updater::install
