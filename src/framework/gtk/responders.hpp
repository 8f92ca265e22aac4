#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "framework/interfaces.hpp"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace framework {

// Answers exactly once, always on the main thread; a responder dropped
// unanswered rejects, so the page never waits forever.
class BridgeResponder final : public Responder {
 public:
  using Finish = std::function<void(bool ok, const std::string& json)>;
  explicit BridgeResponder(Finish finish) : finish_(std::move(finish)) {}
  ~BridgeResponder() override;
  void resolve(nlohmann::ordered_json value) override { answer(true, to_json_text(value)); }
  void reject(nlohmann::ordered_json error) override { answer(false, to_json_text(error)); }
  void resolve_text(std::string json) override { answer(true, std::move(json)); }

 private:
  void answer(bool ok, std::string json);
  Finish finish_;
  std::atomic<bool> answered_{false};
};

// A JSON call through the script message handler.
ResponderPtr script_reply_responder(WebKitScriptMessageReply* reply, JSCContext* js);
// A raw-body call through our scheme: the answer is the response body.
ResponderPtr scheme_responder(WebKitURISchemeRequest* request);

}  // namespace framework
