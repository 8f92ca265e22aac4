#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "services/notes/config.hpp"

namespace test_support {

// One shared log of everything observable: events and answers, in order.
// Commands that run on a worker write to it from their thread.
struct CallLog {
  std::vector<std::string> lines;
  std::mutex mu;
  void add(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  }
};

class FakeEvents : public framework::EventSink {
 public:
  explicit FakeEvents(CallLog& log) : log_(log) {}
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    log_.add("event " + event + " " + payload.dump());
  }
  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
    log_.add("event-to " + label + " " + event + " " + payload.dump());
  }
 private:
  CallLog& log_;
};

class FakeAssets : public framework::AssetScope {
 public:
  void allow_directory(const std::filesystem::path& dir, bool recursive) override {
    dirs.push_back(dir.string() + (recursive ? " (recursive)" : ""));
  }
  void allow_file(const std::filesystem::path& file) override { files.push_back(file.string()); }
  std::vector<std::string> dirs, files;
};

// Spawned tasks are queued so tests can show the dispatcher returned first.
class FakeTasks : public framework::Tasks {
 public:
  void spawn(std::function<void()> task) override { queued.push_back(std::move(task)); }
  void spawn_apart(std::function<void()> task) override { queued.push_back(std::move(task)); }
  void post_to_main(std::function<void()> task) override { queued.push_back(std::move(task)); }
  void run_all() {
    auto tasks = std::move(queued);
    queued.clear();
    for (auto& t : tasks) t();
  }
  std::vector<std::function<void()>> queued;
};

class FakeDesktop : public app::DesktopShell {
 public:
  core::Status install_global_shortcut_bindings(const services::notes::AppConfig& config, bool) override {
    calls.push_back("shortcuts " + config.global_shortcut + "|" + config.toggle_visibility_shortcut);
    if (!config.toggle_visibility_shortcut.empty() && config.toggle_visibility_shortcut == config.global_shortcut) {
      return core::AppError("duplicateShortcut", "两个快捷键不能相同");
    }
    return {};
  }
  core::Status apply_autostart(bool enabled) override {
    calls.push_back(std::string("autostart ") + (enabled ? "on" : "off"));
    if (autostart_fails) return core::AppError("autostart", "no session");
    return {};
  }
  core::Status refresh_shell_state(const services::notes::AppConfig&) override {
    calls.push_back("refresh");
    return {};
  }
  std::optional<std::string> take_startup_file() override { return std::exchange(startup_file, std::nullopt); }
  desktop::ShortcutCheckResult check_global_shortcut(const std::string& text) override {
    calls.push_back("check " + text);
    return {true, "none", "快捷键 " + text + " 未检测到冲突"};
  }
  core::Status start_shortcut_recording() override {
    calls.push_back("start-recording");
    if (recording_fails) return core::AppError("desktopConfig", "the X server refused the release");
    return {};
  }
  core::Status stop_shortcut_recording() override {
    calls.push_back("stop-recording");
    if (recording_fails) return core::AppError("json", "config.json is damaged");
    return {};
  }

  static std::string describe(const std::optional<std::string>& id, const std::optional<desktop::WindowBounds>& b) {
    std::string out = id ? *id : "-";
    if (b) out += " @" + std::to_string(b->x) + "," + std::to_string(b->y) + " " + std::to_string(b->width) + "x" +
                  std::to_string(b->height);
    return out;
  }
  core::Result<std::string> open_notepad_window(const std::optional<std::string>& id,
                                                const std::optional<desktop::WindowBounds>& b) override {
    calls.push_back("notepad " + describe(id, b));
    return std::string("notepad-1");
  }
  core::Status recycle_notepad_window(const std::string& label) override {
    calls.push_back("recycle " + label);
    if (window_fails) return core::AppError::framework("cannot hide");
    return {};
  }
  core::Result<std::string> open_tile_window(const std::string& id, const std::optional<desktop::WindowBounds>& b) override {
    calls.push_back("tile " + describe(id, b));
    return "tile-" + id;
  }
  core::Result<bool> toggle_tile_window(const std::string& id, const std::optional<desktop::WindowBounds>& b) override {
    calls.push_back("toggle " + describe(id, b));
    tile_open = !tile_open;
    return tile_open;
  }
  core::Status open_note_in_editor(const std::string& id) override {
    calls.push_back("editor " + id);
    return {};
  }

  std::vector<std::string> calls;
  bool recording_fails = false;
  bool window_fails = false;
  bool tile_open = false;
  bool autostart_fails = false;
  std::optional<std::string> startup_file;
};

class FakeWindows : public app::WindowControl {
 public:
  core::Result<double> scale_factor(const std::string&) override { return scale; }
  core::Result<std::pair<int, int>> outer_position(const std::string&) override { return position; }
  core::Status set_outer_position(const std::string& label, int x, int y) override {
    calls.push_back("move " + label + " " + std::to_string(x) + "," + std::to_string(y));
    return {};
  }
  core::Status start_move_drag(const std::string& label) override {
    calls.push_back("drag " + label);
    return {};
  }
  double scale = 1.0;
  std::pair<int, int> position{100, 200};
  std::vector<std::string> calls;
};

// Records the one answer of a call into the shared log.
class LoggingResponder : public framework::Responder {
 public:
  explicit LoggingResponder(CallLog& log) : log_(log) {}
  void resolve(nlohmann::ordered_json value) override {
    ++answers;
    result = value;
    ok = true;
    log_.add("resolve " + value.dump());
  }
  void reject(nlohmann::ordered_json error) override {
    ++answers;
    result = error;
    ok = false;
    log_.add("reject " + error.dump());
  }
  int answers = 0;
  bool ok = false;
  nlohmann::ordered_json result;
 private:
  CallLog& log_;
};

// The fakes an application context is made of, and the context itself.
struct FakeContext {
  CallLog log;
  FakeEvents events{log};
  FakeAssets assets;
  FakeTasks tasks;
  FakeDesktop desktop;
  FakeWindows windows;
  app::AppContext ctx{events, assets, tasks, desktop, windows};
};

}  // namespace test_support
