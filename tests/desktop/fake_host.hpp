#pragma once

// A host whose windows are records: every operation is logged, any one can
// be made to fail, and threads and page listeners are driven by the test.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/host.hpp"

namespace test_support {

struct FakeWindow {
  framework::WindowConfig config;
  std::string title;
  bool visible = false, focused = false, minimized = false;
  desktop::PhysicalSize size{260, 260};
  double scale = 1.0;
  bool size_unreadable = false;
};

class FakeHost : public desktop::Host {
 public:
  framework::SharedState& state() override { return state_; }

  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows) out.push_back(label);
    return out;
  }
  core::Status build_window(const framework::WindowConfig& config) override {
    log.push_back("build " + config.label);
    if (failing.count("build")) return core::AppError::framework("cannot build");
    FakeWindow& w = windows[config.label];
    w.config = config;
    w.title = config.title;
    w.visible = config.visible;
    w.size = {static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
    return {};
  }
  core::Status set_title(const std::string& label, const std::string& title) override {
    return op("title", label, [&](FakeWindow& w) { w.title = title; });
  }
  core::Status set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) override {
    return op("move", label, [&](FakeWindow&) { log.back() += " " + std::to_string(x) + "," + std::to_string(y); });
  }
  core::Status set_inner_size(const std::string& label, desktop::PhysicalSize s) override {
    return op("size", label, [&](FakeWindow& w) {
      w.size = s;
      log.back() += " " + std::to_string(s.width) + "x" + std::to_string(s.height);
    });
  }
  core::Status set_logical_inner_size(const std::string& label, double width, double height) override {
    return op("logical-size", label, [&](FakeWindow& w) {
      w.size = {static_cast<std::uint32_t>(width * w.scale), static_cast<std::uint32_t>(height * w.scale)};
      log.back() += " " + std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height));
    });
  }
  core::Status set_shadow(const std::string& label, bool) override {
    return op("shadow", label, [](FakeWindow&) {});
  }
  core::Status unminimize(const std::string& label) override {
    return op("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
  }
  core::Status show(const std::string& label) override {
    return op("show", label, [](FakeWindow& w) { w.visible = true; });
  }
  core::Status hide(const std::string& label) override {
    return op("hide", label, [](FakeWindow& w) { w.visible = false; });
  }
  void paint_unseen(const std::string& label) override { log.push_back("paint-unseen " + label); }
  core::Status focus(const std::string& label) override {
    return op("focus", label, [&](FakeWindow& w) {
      for (auto& [_, other] : windows) other.focused = false;
      w.focused = true;
    });
  }
  core::Status request_close(const std::string& label) override {
    log.push_back("close " + label);
    if (failing.count("close")) return core::AppError::framework("loop gone");
    closes.push_back(label);
    return {};
  }
  void destroy_window(const std::string& label) override {
    log.push_back("destroy " + label);
    windows.erase(label);
  }
  void page_let_go(const std::string& label) override { log.push_back("let-go " + label); }
  core::Result<bool> is_visible(const std::string& label) override {
    if (!windows.count(label)) return core::AppError::framework("no window");
    return windows[label].visible;
  }
  core::Result<bool> is_focused(const std::string& label) override {
    if (!windows.count(label)) return core::AppError::framework("no window");
    return windows[label].focused;
  }
  core::Result<desktop::PhysicalSize> inner_size(const std::string& label) override {
    if (!windows.count(label) || windows[label].size_unreadable) return core::AppError::framework("no size");
    return windows[label].size;
  }
  std::optional<framework::PointerPlace> pointer_place() override { return pointer; }
  core::Result<double> scale_factor(const std::string& label) override {
    if (!windows.count(label)) return core::AppError::framework("no window");
    return windows[label].scale;
  }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    events.push_back(event + " " + payload.dump());
  }
  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
    events.push_back(label + ": " + event + " " + payload.dump());
  }
  void when_listening(const std::string& label, const std::string& event, std::function<void()> then) override {
    if (listening.count(label + " " + event)) return then();
    waiters.push_back({label + " " + event, std::move(then)});
  }
  void post_to_main(std::function<void()> task) override { task(); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    delays.push_back(delay.count());
    timers.push_back(std::move(task));
  }
  void exit(int code) override { exit_code = code; }
  bool page_listens(const std::string& label, const std::string& event) override {
    return listening.count(label + " " + event) > 0;
  }
  // A round ends at once with `round_outcome` unless a test holds it.
  struct Round {
    std::string scope;  // "" for every page, else "<label> <event>"
    std::function<void(core::Status)> done;
  };
  void run_save_round(std::function<void(core::Status)> done) override { start_round({}, std::move(done)); }
  void run_window_round(const std::string& label, const std::string& event,
                        std::function<void(core::Status)> done) override {
    start_round(label + " " + event, std::move(done));
  }
  // Ends the oldest held round.
  void finish_round(core::Status outcome = {}) {
    Round round = std::move(rounds.front());
    rounds.erase(rounds.begin());
    round.done(std::move(outcome));
  }
  bool hold_save_round = false;
  core::Status round_outcome;
  std::vector<Round> rounds;  // held
  std::vector<std::string> round_scopes;  // every round started

  void start_round(std::string scope, std::function<void(core::Status)> done) {
    round_scopes.push_back(scope);
    if (hold_save_round) return rounds.push_back({std::move(scope), std::move(done)});
    done(round_outcome);
  }

  // The page of `label` starts to listen to `event`.
  void listen(const std::string& label, const std::string& event) {
    const std::string key = label + " " + event;
    listening.insert(key);
    auto pending = std::move(waiters);
    waiters.clear();
    for (auto& [k, then] : pending) {
      if (k == key) then();
      else waiters.emplace_back(k, std::move(then));
    }
  }
  // Runs the timers due so far, as their threads would.
  void fire_timers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& t : due) t();
  }
  // Every standby window built so far gets a page that listens.
  void standby_pages_ready() {
    std::vector<std::string> standby;
    for (const auto& [label, w] : windows) {
      if (w.config.url.find("standby=1") != std::string::npos) standby.push_back(label);
    }
    for (const auto& label : standby) listen(label, "notepad:activate");
  }

  std::map<std::string, FakeWindow> windows;
  std::set<std::string> failing;  // operation names
  std::vector<std::string> log, events, closes;
  std::vector<long long> delays;
  std::vector<std::function<void()>> timers;
  std::vector<std::pair<std::string, std::function<void()>>> waiters;
  std::set<std::string> listening;
  std::optional<int> exit_code;
  std::optional<framework::PointerPlace> pointer;

 private:
  template <class F>
  core::Status op(const char* name, const std::string& label, F&& f) {
    log.push_back(std::string(name) + " " + label);
    if (failing.count(name)) return core::AppError::framework(std::string(name) + " failed");
    auto it = windows.find(label);
    if (it == windows.end()) return core::AppError::framework("window not found: " + label);
    f(it->second);
    return {};
  }

  framework::SharedState state_;
};

}  // namespace test_support
