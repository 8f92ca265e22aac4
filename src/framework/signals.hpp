#pragma once

// Process signals handled on the main loop rather than in an async
// handler, so the callback may do anything the main thread may.

#include <functional>
#include <initializer_list>

namespace framework {

// From now on each of `signals` no longer ends the process by default:
// `on_signal` runs on the main loop with the signal's number each time one
// arrives. Call it on the main thread.
void watch_signals(std::initializer_list<int> signals, std::function<void(int)> on_signal);

}  // namespace framework
