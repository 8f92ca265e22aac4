#pragma once

#include "app/dispatcher.hpp"

namespace app::commands {

CommandResult update_install_prepare_report(const Call& call);

}  // namespace app::commands
