#pragma once

namespace app {

// Builds the desktop application and serves its event loop; returns the
// process exit status when the loop ends.
int run(int argc, char** argv);

}  // namespace app
