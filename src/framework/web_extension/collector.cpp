// Loaded by the engine into each of our web processes. A closed window's page
// is only freed by the next full collection of that process's script heap,
// and with generations that can come minutes later; the application, which
// knows when windows closed and when it has gone quiet, asks for one here.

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

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Resident memory in MiB, from the kernel's short summary: cheap, unlike
// the full memory map the engine's own poll reads.
double resident_mib() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollect) != 0) return FALSE;
  const double start = now_ms();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSSynchronousGarbageCollectForDebugging(ctx);
  const double collected = now_ms();
  const double before_trim = resident_mib();
  // What the collection freed is spread over the allocator's free lists;
  // without this the process's figure would not move until later work
  // happened to reuse it.
  malloc_trim(0);
  const double trimmed = now_ms();
  GVariant* times = g_variant_new(kCollectAnswer, collected - start, trimmed - collected, before_trim - resident_mib());
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollect, times));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
