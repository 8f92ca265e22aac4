#include "updater/helper/apply.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/tree.hpp"
#include "updater/helper/wait.hpp"

namespace updater::helper {

namespace fs = std::filesystem;
using Code = UpdateHelperExitCode;

namespace {

Code first_failure(std::initializer_list<Code> codes, Code otherwise) {
  for (Code c : codes) {
    if (c != Code::Success) return c;
  }
  return otherwise;
}

// The package was not applied and the application may still run, so
// nothing is started.
Code early_failure(const UpdateHelperCommand& command, Code code, HelperLog& log) {
  Code persisted = persist_failed_state(command, code, log);
  Code marked = write_completion_marker(command.ready_path, log);
  Code cleaned = cleanup_after_install(command.ready_path, log);
  return first_failure({persisted, marked, cleaned}, code);
}

// The package application restored what it changed; the existing program
// is started again when it is still there.
Code apply_failure(const UpdateHelperCommand& command, Code code, HelperSystem& system, HelperLog& log) {
  Code persisted = persist_failed_state(command, code, log);
  if (path_exists(command.target_path)) {
    Code relaunched = relaunch_target(system, command.target_path, log);
    if (relaunched != Code::Success) {
      Code cleaned = cleanup_after_install(command.ready_path, log);
      return first_failure({persisted, cleaned}, relaunched);
    }
  }
  Code marked = write_completion_marker(command.ready_path, log);
  Code cleaned = cleanup_after_install(command.ready_path, log);
  return first_failure({persisted, marked, cleaned}, code);
}

Code hand_off(const UpdateHelperCommand& command, const AppliedUpdate& applied, HelperSystem& system,
              HelperLog& log) {
  if (Code c = persist_pending_verification(command, log); c != Code::Success) return c;
  QP_HELPER_LOG(log, "persisted install state pending relaunch verification");
  if (Code c = cleanup_after_install(command.ready_path, log); c != Code::Success) return c;
  Code relaunched = relaunch_target(system, applied.relaunch_path, log);
  if (relaunched == Code::Success) {
    if (Code marked = write_relaunch_marker(command.ready_path, log); marked != Code::Success) {
      write_log_line(log, "failed to persist relaunch handoff marker " + display(relaunch_marker_path(command.ready_path)) +
               " (" + std::string(debug_name(marked)) + ")");
    }
    if (Code c = cleanup_applied_update(applied, log); c != Code::Success) return c;
    return write_completion_marker(command.ready_path, log);
  }
  Code restored = rollback_applied_update(applied, log);
  Code recorded_code = restored == Code::Success ? relaunched : restored;
  Code persisted = persist_failed_state(command, recorded_code, log);
  return persisted != Code::Success ? persisted : recorded_code;
}

// Ends the application that outlived the grace period. The kill goes out
// only after a fresh look finds the same program still there.
Code force_terminate(const UpdateHelperCommand& command, ProcessWatch& watch, HelperSystem& system,
                     HelperLog& log, bool& gone) {
  const std::string pid = std::to_string(command.wait_pid);
  gone = false;
  QP_HELPER_LOG(log, "grace period elapsed, force-terminating process " + pid);
  auto verdict = watch.check();
  if (verdict == ProcessWatch::Verdict::Exited) {
    gone = true;
    return write_log_line(log, "application process has exited");
  }
  bool sent = false;
  if (verdict == ProcessWatch::Verdict::Running && watch.signallable()) {
    process::Command kill = process::Command::of("/bin/kill", {"-9", pid});
    auto r = system.runner->run(kill);
    sent = r.ok() && r->status.success();
    if (!sent && watch.check() == ProcessWatch::Verdict::Exited) {
      gone = true;
      return write_log_line(log, "application process has exited");
    }
  }
  if (!sent) {
    QP_HELPER_LOG(log, "failed to terminate process " + pid);
    return Code::WaitTimedOut;
  }
  QP_HELPER_LOG(log, "sent terminate signal to process " + pid);
  return wait_for_process_exit(watch, command.wait_pid, system.timings.after_kill, system.timings.poll, log);
}

bool is_bundle_path(const fs::path& p) {
  std::string ext = p.extension().native();
  return core::is_valid_utf8(ext) && ext.size() == 4 && core::ascii_lower(ext) == ".app";
}

}  // namespace

Code execute_apply(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log) {
  QP_HELPER_LOG(log, "waiting for process " + std::to_string(command.wait_pid) + " to exit before applying update");
  ProcessWatch watch(system, command.wait_pid, command.target_path);
  Code waited = wait_for_process_exit(watch, command.wait_pid, system.timings.grace, system.timings.poll, log);
  if (waited != Code::Success) {
    bool gone = false;
    Code ended = force_terminate(command, watch, system, log, gone);
    if (ended != Code::Success) return early_failure(command, ended, log);
  }
  auto applied = apply_update(command, system, log);
  if (auto* code = std::get_if<Code>(&applied)) return apply_failure(command, *code, system, log);
  return hand_off(command, std::get<AppliedUpdate>(applied), system, log);
}

Code relaunch_target(HelperSystem& system, const fs::path& target, HelperLog& log) {
  if (is_bundle_path(target)) {
    QP_HELPER_LOG(log, "relaunching app bundle " + display(target));
    auto r = system.runner->run(process::Command::of("/usr/bin/open", {target.native()}));
    if (!r.ok()) return Code::RelaunchFailed;
    if (r->status.success()) return Code::Success;
    QP_HELPER_LOG(log, "open exited with status " + r->status.describe());
    return Code::RelaunchFailed;
  }
  QP_HELPER_LOG(log, "relaunching executable " + display(target));
  auto started = system.runner->start(process::Command::of(target.native()));
  return started.ok() ? Code::Success : Code::RelaunchFailed;
}

Code cleanup_after_install(const fs::path& ready_path, HelperLog& log) {
  if (::unlink(ready_path.c_str()) == 0 || errno == ENOENT) return Code::Success;
  std::error_code ec(errno, std::system_category());
  write_log_line(log, "failed to remove helper ready marker " + display(ready_path) + " (" + error_text(ec) + ")");
  return Code::CleanupFailed;
}

Code rollback_applied_update(const AppliedUpdate& applied, HelperLog& log) {
  return rollback_windows_update(applied.rollback, log);
}

Code cleanup_applied_update(const AppliedUpdate& applied, HelperLog& log) {
  const fs::path& backup = applied.rollback.backup_dir;
  std::error_code ec;
  struct stat st;
  if (::lstat(backup.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::system_category());
  } else {
    fs::remove_all(backup, ec);
  }
  if (ec) {
    write_log_line(log, "failed to remove Windows rollback backup " + display(backup) + " (" + error_text(ec) + ")");
    return Code::CleanupFailed;
  }
  if (applied.rollback.private_storage) fs::remove(*applied.rollback.private_storage, ec);
  return Code::Success;
}

}  // namespace updater::helper
