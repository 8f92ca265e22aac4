/*
 * Carries out the Host interface on the framework's windows. Window operations go to the main
 * thread, where the label is looked up afresh; act and query wait for the outcome, while closing,
 * destroying and painting unseen are only queued. Callbacks waiting for a page to listen sit in a
 * list that is read and changed on the main thread alone, and the application's listen hook
 * releases them. Save rounds are passed on to the SaveRound in the shared state, which also holds
 * the one host that framework_host makes.
 */
#include "desktop/framework_host.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>

#include "framework/application.hpp"
#include "framework/tasks.hpp"
#include "framework/window.hpp"
#include "updater/save_round.hpp"

namespace desktop {

namespace {

// Rounds to the nearest whole pixel within 1..INT_MAX. The negated test also sends NaN to 1, and
// the upper check comes before the cast because a larger value would not fit an int. For example
// 0.4 gives 1 and 325.5 gives 326.
int to_gtk_pixels(double v) {
  if (!(v > 1)) return 1;
  return v >= INT_MAX ? INT_MAX : static_cast<int>(std::lround(v));
}

class FrameworkHost final : public Host {
 public:
  explicit FrameworkHost(framework::Application& app) : app_(app) {
    // The hook keeps a bare pointer to this host, so the host must live as long as the application
    // may call it; framework_host sees to that by storing it in the shared state.
    app_.on_listen([this](const std::string& label, const std::string& event) { page_started_listening(label, event); });
  }

  framework::SharedState& state() override { return app_.state(); }

  bool has_window(const std::string& label) override {
    // Capturing by reference is fine here because run_on_main hands back the result, so the
    // caller's variables outlive the lambda. The queued operations below copy what they need
    // instead.
    return framework::run_on_main([&] { return app_.get_window(label) != nullptr; });
  }
  std::vector<std::string> window_labels() override {
    return framework::run_on_main([&] {
      std::vector<std::string> labels;
      for (framework::Window* w : app_.windows()) labels.push_back(w->label());
      return labels;
    });
  }
  core::Status build_window(const framework::WindowConfig& config) override {
    return framework::run_on_main([&]() -> core::Status {
      QP_TRY(app_.create_window(config));
      return {};
    });
  }
  core::Status set_title(const std::string& label, const std::string& title) override {
    return act(label, [&](framework::Window& w) { w.set_title(title); });
  }
  core::Status set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) override {
    return act(label, [&](framework::Window& w) { w.set_position({x, y}); });
  }
  core::Status set_inner_size(const std::string& label, PhysicalSize size) override {
    return act(label, [&](framework::Window& w) {
      w.set_size({to_gtk_pixels(size.width), to_gtk_pixels(size.height)});
    });
  }
  core::Status set_logical_inner_size(const std::string& label, double width, double height) override {
    return act(label, [&](framework::Window& w) {
      // Scale and resize happen in one main-thread task, so the factor belongs to the window as it
      // is resized: 260 logical at a scale of 1.5 becomes 390 pixels.
      const double s = w.scale_factor();
      w.set_size({to_gtk_pixels(width * s), to_gtk_pixels(height * s)});
    });
  }
  // An undecorated GTK 3 window has no shadow of the system's to switch.
  core::Status set_shadow(const std::string& label, bool) override {
    // Still goes through act, so an unknown label fails as it does for the other setters.
    return act(label, [](framework::Window&) {});
  }
  core::Status unminimize(const std::string& label) override {
    return act(label, [](framework::Window& w) { w.unminimize(); });
  }
  core::Status show(const std::string& label) override {
    return act(label, [](framework::Window& w) { w.show(); });
  }
  void paint_unseen(const std::string& label) override {
    // The label is copied and looked up only when the task runs, since the window may be gone by
    // then; in that case nothing happens.
    framework::post_to_main([this, label] {
      if (framework::Window* w = app_.get_window(label)) w->paint_unseen();
    });
  }
  core::Status hide(const std::string& label) override {
    return act(label, [](framework::Window& w) { w.hide(); });
  }
  core::Status focus(const std::string& label) override {
    return act(label, [](framework::Window& w) { w.set_focus(); });
  }
  core::Status request_close(const std::string& label) override {
    // Queued, never waited for: the close handler may itself wait for
    // pages, and a caller on the main thread must not run it inside its own
    // window operation.
    framework::post_to_main([this, label] {
      if (framework::Window* w = app_.get_window(label)) w->close();
    });
    // Success means only that the request is queued. A label without a window is not reported, and
    // the window may still be open when this returns.
    return {};
  }
  void destroy_window(const std::string& label) override {
    framework::post_to_main([this, label] {
      if (framework::Window* w = app_.get_window(label)) w->destroy();
    });
  }
  void page_let_go(const std::string&) override {
    // The label goes unused: the application is told as a whole, not one window.
    framework::post_to_main([this] { app_.page_let_go(); });
  }
  core::Result<bool> is_visible(const std::string& label) override {
    return query(label, [](framework::Window& w) { return w.is_visible(); });
  }
  core::Result<bool> is_focused(const std::string& label) override {
    return query(label, [](framework::Window& w) { return w.is_focused(); });
  }
  std::optional<framework::PointerPlace> pointer_place() override {
    return framework::run_on_main([] { return framework::pointer_place(); });
  }
  core::Result<PhysicalSize> inner_size(const std::string& label) override {
    return query(label, [](framework::Window& w) {
      auto s = w.inner_size();
      // A negative size must be raised to 0 before the cast, or -1 would turn into 4294967295.
      return PhysicalSize{static_cast<std::uint32_t>(std::max(0, s.width)),
                          static_cast<std::uint32_t>(std::max(0, s.height))};
    });
  }
  core::Result<double> scale_factor(const std::string& label) override {
    return query(label, [](framework::Window& w) { return w.scale_factor(); });
  }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override { app_.emit(event, payload); }
  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
    app_.emit_to(label, event, payload);
  }

  void when_listening(const std::string& label, const std::string& event, std::function<void()> then) override {
    // Check and enqueue share one main-thread task, and the listen hook runs on that thread too,
    // so a page cannot start listening between the two and leave its waiter asleep.
    framework::post_to_main([this, label, event, then = std::move(then)]() mutable {
      if (app_.has_listener(label, event)) return then();
      // A window closed before its page listened never wakes its waiters:
      // let them go here, so they cannot pile up over a long session.
      std::erase_if(waiters_, [this](const Waiter& w) { return app_.get_window(w.label) == nullptr; });
      waiters_.push_back({label, event, std::move(then)});
    });
  }
  void post_to_main(std::function<void()> task) override { framework::post_to_main(std::move(task)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    // The sleeping thread is detached, so nothing can cancel it or wait for it. Whatever the task
    // captures must still be alive when it finally runs on the main thread.
    std::thread([delay, task = std::move(task)]() mutable {
      std::this_thread::sleep_for(delay);
      framework::post_to_main(std::move(task));
    }).detach();
  }
  void exit(int code) override { app_.exit(code); }

  bool page_listens(const std::string& label, const std::string& event) override {
    return framework::run_on_main([&] { return app_.has_listener(label, event); });
  }
  void run_save_round(std::function<void(core::Status)> done) override { round({}, std::move(done)); }
  void run_window_round(const std::string& label, const std::string& event,
                        std::function<void(core::Status)> done) override {
    round({event, label}, std::move(done));
  }

 private:
  struct Waiter {
    std::string label, event;
    std::function<void()> then;
  };

  static core::AppError no_window(const std::string& label) {
    return core::AppError::framework("window not found: " + label);
  }

  // Runs f on the window of `label` on the main thread and waits. A missing window gives the
  // no_window error and f is not called; otherwise the result is success, as f has no way to
  // report a failure.
  template <class F>
  core::Status act(const std::string& label, F&& f) {
    return framework::run_on_main([&]() -> core::Status {
      framework::Window* w = app_.get_window(label);
      if (!w) return no_window(label);
      f(*w);
      return {};
    });
  }
  // Like act, but the result carries what f returns; its type is worked out from calling f on a
  // Window, so each getter gets a matching Result.
  template <class F>
  auto query(const std::string& label, F&& f) -> core::Result<decltype(f(std::declval<framework::Window&>()))> {
    return framework::run_on_main([&]() -> core::Result<decltype(f(std::declval<framework::Window&>()))> {
      framework::Window* w = app_.get_window(label);
      if (!w) return no_window(label);
      return f(*w);
    });
  }

  // An empty scope asks every listening page, one with event and label a single page. With no
  // SaveRound in the shared state there is nobody to ask, and `done` gets success at once.
  void round(const updater::PrepareScope& scope, std::function<void(core::Status)> done) {
    auto round = app_.state().get<updater::SaveRound>();
    if (!round) return done({});
    round->run(scope, std::move(done));
  }

  // Main thread: the page of `label` has just started to listen to `event`.
  void page_started_listening(const std::string& label, const std::string& event) {
    // Matching callbacks are moved out and their entries erased before the first one runs, so a
    // callback that leads to changes in waiters_ cannot upset the pass over it. Each waiter is
    // thus called at most once.
    std::vector<std::function<void()>> ready;
    auto it = std::remove_if(waiters_.begin(), waiters_.end(), [&](Waiter& w) {
      if (w.label != label || w.event != event) return false;
      ready.push_back(std::move(w.then));
      return true;
    });
    waiters_.erase(it, waiters_.end());
    for (auto& then : ready) then();
  }

  framework::Application& app_;
  std::vector<Waiter> waiters_;  // main thread only
};

}  // namespace

Host& framework_host(framework::Application& app) {
  // The first call makes the host and later calls find it, so the listen hook is not installed a
  // second time. The reference stays good as long as the shared state keeps the host.
  if (auto host = app.state().get<Host>()) return *host;
  app.state().manage<Host>(std::make_shared<FrameworkHost>(app));
  return *app.state().get<Host>();
}

}  // namespace desktop
