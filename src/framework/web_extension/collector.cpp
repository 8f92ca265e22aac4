// Loaded by the engine into the shared web process. A closed window's page
// is only freed by the next full collection of that process's script heap,
// and with generations that can come minutes later; the application, which
// knows when windows closed and when it has gone quiet, asks for one here.

#include <dlfcn.h>
#include <malloc.h>
#include <time.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "collect_message.hpp"

// Exported by the engine's script library; a full, synchronous collection
// of every page's heap (they share one), unlike JSGarbageCollect, which
// only schedules one when the engine sees fit.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

using framework::web_extension::kCollect;
using framework::web_extension::kCollectAnswer;
using framework::web_extension::kCollectRequest;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Resident {
  double all_mib = 0;
  double anon_mib = 0;  // not backed by a file: what the process itself holds
};

// From the kernel's short summary: cheap, unlike the full memory map the
// engine's own poll reads.
Resident resident() {
  long pages = 0, all = 0, file = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return {};
  if (std::fscanf(f, "%ld %ld %ld", &pages, &all, &file) != 3) all = file = 0;
  std::fclose(f);
  const double page_mib = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  return {static_cast<double>(all) * page_mib, static_cast<double>(all - file) * page_mib};
}

// The caches the engine keeps of the pages it showed (compiled code, style
// and font caches, decoded resources) go only on its own memory pressure;
// the application asks for them to go now and then (CacheRelief says when).
// The engine's relief for pressure has no public call but is exported from
// its library; looked up at run time, so that an engine without it still
// loads this extension and only keeps its caches. Synchronous, so that all
// of it falls in the quiet moment the application chose; it collects in
// full itself once the caches are dropped.
bool release_engine_caches() {
  using Singleton = void* (*)();
  using Release = void (*)(void* handler, bool critical, bool synchronous);
  static const auto singleton =
      reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto release = reinterpret_cast<Release>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  if (!singleton || !release) return false;
  release(singleton(), true, true);
  return true;
}

// The engine allocates most of its objects, the script heap's blocks among
// them, from an allocator of its own that malloc_trim does not reach. It
// gives freed pages back on its own thread within a second or so; asked
// here, it gives back at once what the collection freed, so that the figure
// read right after the collection, by which the application judges whether
// the caches should go, is what the process keeps and not 10 to 50 MiB that
// are about to go anyway. Looked up at run time: an engine without that
// allocator, or without this entry point, still loads the extension.
bool release_engine_free_memory() {
  using Release = void (*)();
  static const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  if (!release) return false;
  release();
  return true;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollect) != 0) return FALSE;
  GVariant* asked = webkit_user_message_get_parameters(message);
  gboolean caches = FALSE;
  if (asked && g_variant_is_of_type(asked, G_VARIANT_TYPE(kCollectRequest))) g_variant_get(asked, kCollectRequest, &caches);
  const double start = now_ms();
  const bool relieved = caches && release_engine_caches();
  if (!relieved) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(ctx);
  }
  const double collected = now_ms();
  const double before_trim = resident().all_mib;
  // What the collection freed is spread over the allocator's free lists;
  // without this the process's figure would not move until later work
  // happened to reuse it.
  malloc_trim(0);
  const double trimmed = now_ms();
  const double before_engine = resident().all_mib;
  const bool engine = release_engine_free_memory();
  const double engine_done = now_ms();
  const Resident left = resident();
  GVariant* answer = g_variant_new(kCollectAnswer, collected - start, relieved, trimmed - collected,
                                   before_trim - before_engine, engine, engine_done - trimmed,
                                   before_engine - left.all_mib, left.anon_mib);
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollect, answer));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
