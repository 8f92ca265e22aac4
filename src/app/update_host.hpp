#pragma once

#include "app/prepare_windows.hpp"
#include "framework/application.hpp"
#include "updater/commands.hpp"
#include "updater/terminate.hpp"

namespace app {

// The updater's view of the running application: events to every page,
// the pages of the save round, the services built from the environment,
// and the end of the process after an applied install.
class ApplicationUpdateHost final : public updater::commands::UpdateHost {
 public:
  explicit ApplicationUpdateHost(framework::Application& app) : app_(app), pages_(app) {}

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    app_.emit(event, payload);
  }
  updater::PrepareWindows& prepare_windows() override { return pages_; }
  updater::commands::UpdateServices& services() override { return services_; }
  void mark_quitting() override;
  void terminate_soon() override { updater::schedule_force_terminate_self(); }

 private:
  framework::Application& app_;
  ApplicationPrepareWindows pages_;
  updater::commands::UpdateServices services_;
};

}  // namespace app
