#pragma once

// The display-free face of our webview framework. Command handlers, the
// dispatcher and the desktop shell depend only on these, so they can be
// tested headless with fakes; the GTK/WebKit classes implement them.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace framework {

// JSON text of a value; invalid UTF-8 in strings is replaced, never thrown.
inline std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One call from a page.
struct InvokeRequest {
  std::string command;
  // The JSON arguments (an object for every application command); null
  // when the call carried a raw body instead.
  nlohmann::json args;
  // The raw body of a raw-body call (picture upload); empty optional for
  // JSON calls.
  std::optional<std::string> body;
  // Request headers of a raw-body call, names lower-cased.
  std::map<std::string, std::string> headers;
  // Label of the window whose webview sent the call. Always taken from the
  // view, never from anything the page sent.
  std::string window_label;
};

// Answers one call exactly once, from any thread. Later answers are
// ignored; a responder dropped unanswered rejects the call, so a page never
// waits forever.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(nlohmann::ordered_json value) = 0;
  // The value already written as JSON text. A long answer is best written
  // straight to text: as a tree it takes several times the text's size,
  // in small blocks the allocator keeps after the answer is gone.
  virtual void resolve_text(std::string json) { resolve(nlohmann::ordered_json::parse(json)); }
  // `error` is the rejection value the page sees: an AppError object, or a
  // JSON string for the framework's own errors (argument errors, not found).
  virtual void reject(nlohmann::ordered_json error) = 0;
};
using ResponderPtr = std::shared_ptr<Responder>;

// Returns false when the command is not the application's; the framework
// then answers with its own "not found" error.
using InvokeHandler = std::function<bool(const InvokeRequest&, ResponderPtr)>;

// Named events to the pages; delivery is in order per window. Failures to
// deliver are not reported (the caller could do nothing with them).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  virtual void emit_to(const std::string& window_label, const std::string& event,
                       const nlohmann::ordered_json& payload) = 0;
};

// What the page may read from the user's disk through the asset protocol.
// Starts empty and only grows.
class AssetScope {
 public:
  virtual ~AssetScope() = default;
  virtual void allow_directory(const std::filesystem::path& dir, bool recursive) = 0;
  virtual void allow_file(const std::filesystem::path& file) = 0;
};

// Threads: GTK work only on the main thread; long work on the pool.
class Tasks {
 public:
  virtual ~Tasks() = default;
  // Runs `task` on a worker thread of the pool.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on a thread of its own, for work that mostly waits on
  // others (a save round on its pages, another program's clipboard): it
  // neither queues behind the pool's work nor holds a pool thread while it
  // waits.
  virtual void spawn_apart(std::function<void()> task) = 0;
  // Queues `task` on the main thread and returns at once.
  virtual void post_to_main(std::function<void()> task) = 0;
};

}  // namespace framework
