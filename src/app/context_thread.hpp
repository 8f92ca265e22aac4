#pragma once

#include <cstddef>
#include <functional>

namespace app {

// The compiled-in context is large enough to need more stack than the main
// thread is sure to have.
inline constexpr std::size_t kContextStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "qp-make-context";

// Runs `make` on a thread of its own with a stack of `kContextStack` bytes
// and waits for it. Start-up cannot go on without the context: when the
// thread cannot be created, or `make` throws, the process ends with 101.
void run_on_context_thread(const std::function<void()>& make);

}  // namespace app
