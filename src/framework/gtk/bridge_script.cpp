/*
 * Produces the JavaScript that links a page to the native side. bridge_script() fills two markers
 * in a fixed template, the window's label and the path for raw calls, and the result defines the
 * frozen window.__QUIREPAD__ object. In the page, calls go out through the message handler or a
 * POST, and listen() keeps callbacks in a map. event_script() builds the opposite direction: a
 * call that passes one event to the template's deliver function, which runs the callbacks
 * registered for that name.
 */
#include "framework/gtk/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace framework {

namespace {

// JSON calls go through the script message handler, whose reply is always
// an envelope {ok, value | error}: the promise then rejects with exactly the
// value the native side gave, not with a wrapped Error. Raw bodies (bytes
// with headers) travel as a POST on our own scheme.
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__QUIREPAD__) return;
  const label = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirepad;
  const listeners = new Map();
  let nextId = 1;
  // Counted from the document's start, as the native side counts the key
  // presses it gives the view, so the page can tell when every one came.
  let keysSeen = 0;
  window.addEventListener(
    "keydown",
    function (e) {
      if (e.isTrusted) keysSeen++;
    },
    true
  );

  function call(cmd, args) {
    let text;
    try {
      text = JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    if (!handler) return Promise.reject("native bridge unavailable");
    return handler.postMessage(text).then(function (reply) {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function invoke(cmd, args, options) {
    if (typeof cmd !== "string") return Promise.reject("command name must be a string");
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const headers = Object.assign({}, (options && options.headers) || {});
      return fetch("app://localhost__RAW__" + encodeURIComponent(cmd), {
        method: "POST",
        body: args,
        headers: headers,
      }).then(function (res) {
        return res.text().then(function (text) {
          const value = text ? JSON.parse(text) : null;
          if (res.ok) return value;
          throw value;
        });
      });
    }
    return call(cmd, args);
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise.reject("listener must be a function");
    const id = nextId++;
    listeners.set(id, { event: event, callback: callback });
    return call("plugin:event|listen", { event: event, handler: id }).then(
      function () {
        return function unlisten() {
          if (!listeners.delete(id)) return;
          call("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
        };
      },
      function (e) {
        listeners.delete(id);
        throw e;
      }
    );
  }

  function emit(event, payload) {
    return call("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload }).then(
      function () {}
    );
  }

  function emitTo(target, event, payload) {
    return call("plugin:event|emit_to", {
      target: target,
      event: event,
      payload: payload === undefined ? null : payload,
    }).then(function () {});
  }

  function convertFileSrc(path) {
    return "asset://localhost/" + encodeURIComponent(path);
  }

  function deliver(message) {
    listeners.forEach(function (l, id) {
      if (l.event !== message.event) return;
      try {
        l.callback({ event: message.event, id: id, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  Object.defineProperty(window, "__QUIREPAD_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__QUIREPAD__", {
    value: Object.freeze({
      label: label,
      invoke: invoke,
      listen: listen,
      emit: emit,
      emitTo: emitTo,
      convertFileSrc: convertFileSrc,
      keysSeen: function () {
        return keysSeen;
      },
    }),
    enumerable: true,
  });
})();
)JS";

// Replaces the first occurrence only, which is enough as each marker stands once in the template.
// A missing marker leaves the text unchanged without any error, so renaming one in the template
// means renaming it in bridge_script() too.
void replace(std::string& s, std::string_view what, const std::string& with) {
  auto at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view window_label) {
  std::string s = kScript;
  // Dumping the label as JSON adds the quotes and escapes, so main becomes the literal "main" and
  // a quote inside a label cannot end the string early.
  replace(s, "__LABEL__", nlohmann::json(std::string(window_label)).dump());
  replace(s, "__RAW__", std::string(kRawInvokePath));
  return s;
}

// The argument is pasted in as a JavaScript expression, so it must be complete, valid JSON;
// Application::deliver() serialises it.
std::string event_script(const std::string& event_json) {
  // The test before the call makes the script do nothing in a document where the bridge was not
  // installed, instead of throwing.
  return "window.__QUIREPAD_DELIVER__ && window.__QUIREPAD_DELIVER__(" + event_json + ");";
}

}  // namespace framework
