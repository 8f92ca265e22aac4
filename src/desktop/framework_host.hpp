#pragma once

#include "desktop/host.hpp"

namespace framework {
class Application;
}

namespace desktop {

// The shell's host on the framework's windows, made once per application
// and kept in its shared state.
Host& framework_host(framework::Application& app);

}  // namespace desktop
