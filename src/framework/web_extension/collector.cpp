// Loaded by the engine into each of our web processes. A closed window's page
// is only freed by the next full collection of that process's script heap,
// and with generations that can come minutes later; the application, which
// knows when windows closed and when it has gone quiet, asks for one here.

#include <dlfcn.h>
#include <malloc.h>
#include <time.h>
#include <JavaScriptCore/JavaScript.h>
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

// The engine keeps compiled code, style and font caches and decoded
// resources of the pages it showed, closed ones too, and lets them go only
// on its own memory pressure; a collection does not free them. Its relief
// for pressure has no public call but is exported from its library: looked
// up at run time, so that an engine without it still loads this extension
// and only collects. Synchronous, so that all of it falls in the quiet
// moment the application chose; it collects in full itself once the caches
// are dropped. Every page still shown in this process is styled and laid
// out again after it, which a page holding a note of megabytes in the split
// view takes seconds over: the application gives a limit for such a page.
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

// The characters of text the page lays out: what the document shows and
// holds hidden (a measuring copy, say) and what its text fields hold, whose
// values are no text of the document. What is laid out again after the
// relief, and so how long it holds the page, goes with it.
guint32 text_laid_out(JSGlobalContextRef ctx) {
  static constexpr const char* kCount =
      "(function () {"
      "  let n = document.body ? document.body.textContent.length : 0;"
      "  for (const f of document.querySelectorAll('textarea, input')) n += f.value.length;"
      "  return n;"
      "})()";
  JSStringRef script = JSStringCreateWithUTF8CString(kCount);
  JSValueRef value = JSEvaluateScript(ctx, script, nullptr, nullptr, 0, nullptr);
  JSStringRelease(script);
  // A page whose text cannot be counted is taken as one too long.
  const double n = value ? JSValueToNumber(ctx, value, nullptr) : -1;
  return n >= 0 && n < 4e9 ? static_cast<guint32>(n) : G_MAXUINT32;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollect) != 0) return FALSE;
  GVariant* asked = webkit_user_message_get_parameters(message);
  gboolean caches = FALSE;
  guint32 limit = 0;
  if (asked && g_variant_is_of_type(asked, G_VARIANT_TYPE(kCollectRequest))) {
    g_variant_get(asked, kCollectRequest, &caches, &limit);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double start = now_ms();
  const guint32 text = caches && limit ? text_laid_out(ctx) : 0;
  const bool released = caches && (!limit || text <= limit) && release_engine_caches();
  if (!released) JSSynchronousGarbageCollectForDebugging(ctx);
  const double collected = now_ms();
  const double before_trim = resident_mib();
  // What the collection freed is spread over the allocator's free lists;
  // without this the process's figure would not move until later work
  // happened to reuse it.
  malloc_trim(0);
  const double trimmed = now_ms();
  GVariant* times =
      g_variant_new(kCollectAnswer, collected - start, trimmed - collected, before_trim - resident_mib(), released, text);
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
