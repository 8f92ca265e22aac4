#include "updater/save_round.hpp"

#include <memory>

namespace updater {

void PageSaveRound::run(std::function<void(core::Status)> then) {
  tasks_.spawn([this, then = std::move(then)]() mutable {
    auto outcome = std::make_shared<core::Status>(run_save_round(slot_, windows_, clock_));
    tasks_.post_to_main([then = std::move(then), outcome] { then(std::move(*outcome)); });
  });
}

}  // namespace updater
