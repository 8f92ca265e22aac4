#include "app/context_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace app {

void run_on_context_thread(const std::function<void()>& make) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  auto body = [](void* data) -> void* {
    pthread_setname_np(pthread_self(), kContextThreadName);
    try {
      (*static_cast<const std::function<void()>*>(data))();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the compiled-in application context failed while it was created: %s\n", e.what());
      std::fflush(stderr);
      // Other threads may hold locks that destructors would wait for.
      _exit(101);
    }
    return nullptr;
  };
  pthread_t thread;
  const int made = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&make));
  pthread_attr_destroy(&attr);
  if (made != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
}

}  // namespace app
