#include "updater/save_round.hpp"

#include <memory>

namespace updater {

void PageSaveRound::run(const PrepareScope& scope, std::function<void(core::Status)> then) {
  tasks_.spawn([this, scope, then = std::move(then)]() mutable {
    auto outcome = std::make_shared<core::Status>(run_save_round(slot_, windows_, clock_, scope));
    tasks_.post_to_main([then = std::move(then), outcome] { then(std::move(*outcome)); });
  });
}

}  // namespace updater
