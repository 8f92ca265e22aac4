#include "app/prepare_windows.hpp"

#include <cstdio>

#include "framework/message_dialog.hpp"
#include "framework/window.hpp"

namespace app {

std::vector<std::string> ApplicationPrepareWindows::listening_labels(const std::string& event) {
  return framework::run_on_main([&] {
    std::vector<std::string> labels;
    for (framework::Window* w : app_.windows()) {
      if (app_.has_listener(w->label(), event)) labels.push_back(w->label());
    }
    return labels;
  });
}

core::Status ApplicationPrepareWindows::send_prepare_request(const std::string& label, const std::string& event,
                                                             const nlohmann::ordered_json& payload) {
  return framework::run_on_main([&]() -> core::Status {
    if (!app_.has_listener(label, event)) {
      return core::AppError::framework("window " + label + " no longer listens");
    }
    // Keys typed just before the request may still wait in the engine for
    // a busy page: the page saves once it has seen as many as its view got.
    nlohmann::ordered_json request = payload;
    if (framework::Window* w = app_.get_window(label)) request["keysGiven"] = w->keys_given();
    app_.emit_to(label, event, request);
    return {};
  });
}

void ApplicationPrepareWindows::answer_page_questions() {
  const int answered = framework::run_on_main([] { return framework::answer_page_questions(); });
  if (answered > 0) std::fprintf(stderr, "answered %d open page question(s) for the save request\n", answered);
}

}  // namespace app
