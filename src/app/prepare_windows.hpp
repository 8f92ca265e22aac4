#pragma once

#include "framework/application.hpp"
#include "updater/install_prepare.hpp"

namespace app {

// The pages of the application's windows as the save round sees them.
// Safe to call from any thread: window queries run on the main thread.
class ApplicationPrepareWindows final : public updater::PrepareWindows {
 public:
  explicit ApplicationPrepareWindows(framework::Application& app) : app_(app) {}
  std::vector<std::string> listening_labels(const std::string& event) override;
  core::Status send_prepare_request(const std::string& label, const std::string& event,
                                    const nlohmann::ordered_json& payload) override;
  void answer_page_questions() override;

 private:
  framework::Application& app_;
};

}  // namespace app
