#include "framework/gtk/responders.hpp"

#include <webkit2/webkit2.h>

#include "core/heap.hpp"
#include "framework/tasks.hpp"

namespace framework {

BridgeResponder::~BridgeResponder() {
  if (!answered_) answer(false, "\"the command ended without an answer\"");
}

void BridgeResponder::answer(bool ok, std::string json) {
  if (answered_.exchange(true)) return;
  // Commands are where the large passing work is: a store read, a reply.
  core::release_heap_soon();
  if (on_main_thread()) return finish_(ok, json);
  // Moved, not copied: the finisher holds WebKit references, and the last
  // copy must die on the main thread, not with this responder on a worker.
  post_to_main([finish = std::move(finish_), ok, json = std::move(json)] { finish(ok, json); });
}

ResponderPtr script_reply_responder(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  // The finisher is copied into a posted task, so the references it holds
  // are released by whichever copy runs (exactly one does).
  struct Refs {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    ~Refs() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  std::shared_ptr<Refs> refs(new Refs{reply, js});  // no temporary: it would release them twice
  return std::make_shared<BridgeResponder>([refs](bool ok, const std::string& json) {
    std::string envelope = ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
    JSCValue* v = jsc_value_new_string(refs->js, envelope.c_str());
    webkit_script_message_reply_return_value(refs->reply, v);
    g_object_unref(v);
  });
}

ResponderPtr scheme_responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto holder = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  return std::make_shared<BridgeResponder>([holder](bool ok, const std::string& json) {
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(json.size()));
    webkit_uri_scheme_response_set_status(response, ok ? 200 : 400, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_request_finish_with_response(holder.get(), response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  });
}

}  // namespace framework
