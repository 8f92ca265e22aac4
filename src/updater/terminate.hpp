#pragma once

namespace updater {

// After an applied install: the helper replaces this program once the
// process is gone. A thread of its own waits 500 ms (so the command's
// answer reaches the page), flushes the standard streams and ends the
// process with status 0 through _exit: no static destructor runs while
// other threads still work.
void schedule_force_terminate_self();

}  // namespace updater
