#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "prepare_fakes.hpp"
#include "updater/commands.hpp"

namespace test_support {

// Services whose answers a test chooses; unset ones fail loudly.
class FakeServices : public updater::commands::UpdateServices {
 public:
  using CheckFn = std::function<core::Result<updater::check::UpdateCheckResult>(bool manual)>;
  using DownloadFn = std::function<core::Result<updater::download::UpdateDownloadResult>(
      updater::UpdateStateDto, std::optional<updater::DownloadSourceUsed>, const updater::CancelFlag&,
      const updater::download::ProgressSink&)>;
  using InstallFn =
      std::function<core::Result<updater::install::UpdateInstallResult>(updater::UpdateStateDto)>;

  core::Result<updater::check::UpdateCheckResult> check(const updater::UpdatePaths&, bool manual,
                                                        const std::string&,
                                                        std::optional<std::string> cdk) override {
    cdk_seen = std::move(cdk);
    return on_check(manual);
  }
  core::Result<updater::download::UpdateDownloadResult> download(
      const updater::UpdatePaths&, updater::UpdateStateDto state,
      std::optional<updater::DownloadSourceUsed> source, const updater::CancelFlag& cancel,
      const updater::download::ProgressSink& progress, std::optional<std::string> cdk) override {
    cdk_seen = std::move(cdk);
    return on_download(std::move(state), source, cancel, progress);
  }
  core::Result<updater::install::UpdateInstallResult> install(const updater::UpdatePaths&,
                                                              updater::UpdateStateDto state) override {
    return on_install(std::move(state));
  }

  CheckFn on_check = [](bool) -> core::Result<updater::check::UpdateCheckResult> {
    return core::AppError("unexpected", "check");
  };
  DownloadFn on_download = [](auto, auto, const auto&,
                              const auto&) -> core::Result<updater::download::UpdateDownloadResult> {
    return core::AppError("unexpected", "download");
  };
  InstallFn on_install = [](auto) -> core::Result<updater::install::UpdateInstallResult> {
    return core::AppError("unexpected", "install");
  };
  std::optional<std::string> cdk_seen;
};

class FakeHost : public updater::commands::UpdateHost {
 public:
  explicit FakeHost(updater::InstallPrepareSlot& slot) : pages(slot) {}

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu);
    events.push_back({event, payload});
  }
  updater::PrepareWindows& prepare_windows() override { return pages; }
  updater::WaitClock& wait_clock() override { return clock; }
  updater::commands::UpdateServices& services() override { return fake_services; }
  void mark_quitting() override { quitting = true; }
  void terminate_soon() override {
    ++terminations;
    if (on_terminate) on_terminate();
  }

  std::vector<std::string> event_names() {
    std::lock_guard lock(mu);
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.first);
    return names;
  }
  nlohmann::ordered_json payload_of(const std::string& event) {
    std::lock_guard lock(mu);
    for (const auto& e : events) {
      if (e.first == event) return e.second;
    }
    return nullptr;
  }

  std::mutex mu;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  FakePages pages;
  FakeClock clock;
  FakeServices fake_services;
  bool quitting = false;
  int terminations = 0;
  std::function<void()> on_terminate;
};

}  // namespace test_support
