#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/net/settings.hpp"
#include "updater/net/url.hpp"

namespace updater::net {

// Sets the transfer library up for the whole process. It is not thread-safe
// itself, so the program calls it first thing, before any thread starts;
// later calls do nothing.
void global_init();

struct Header {
  std::string name;  // lower case
  std::string value;
};

// One GET over HTTPS. Every call builds its own library handle (one per
// redirect hop), so calls share nothing and may run on any thread.
struct Request {
  Url url;
  std::chrono::milliseconds connect_timeout{10'000};
  // Bounds the wait for the final response head, redirects included.
  std::chrono::milliseconds head_timeout{15'000};
  // Bounds reading the body: the whole body, or with `body_timeout_per_read`
  // the wait for each next piece of it.
  std::chrono::milliseconds body_timeout{15'000};
  bool body_timeout_per_read = false;
  // Redirects followed here, to https addresses only. With 0 a redirect
  // answer is returned like any other (its headers carry "location").
  int max_redirects = 0;
  std::optional<std::string> user_agent;  // none: no User-Agent header
  // Asked once the final head is in; false ends the exchange there without
  // reading the body.
  std::function<bool(long status)> want_body;
  // Asked next with the final head's headers (lower-case names); false ends
  // the exchange there too, so a declared length can be judged before any
  // byte of the body is taken.
  std::function<bool(long status, const std::vector<Header>& headers)> on_head;
  // Without a sink the body is collected, up to `max_body` bytes (0: no
  // bound); a longer body is a TooLarge fault. A sink gets every piece as
  // it arrives and returns false to stop (a Stopped fault).
  std::size_t max_body = 0;
  std::function<bool(std::string_view piece)> on_body;
  // The most the library takes from the connection per read, which is also
  // the largest piece a sink gets; 0 leaves the library's own size.
  std::size_t read_size = 0;
  // Polled while waiting; set, the exchange ends with a Cancelled fault.
  const std::atomic<bool>* cancel = nullptr;
};

// `NoClient`: the library handle could not be made or set up (no memory, no
// usable TLS set-up or trust store); asking again does not help.
enum class FaultKind { Timeout, Connect, Redirect, TooLarge, Stopped, Cancelled, NoClient, Other };

struct Fault {
  FaultKind kind = FaultKind::Other;
  // The library's description, or ours for faults we raise. It never holds
  // the request's query.
  std::string text;
};

struct Exchange {
  // Set when no final response head arrived (connecting, TLS, time-out,
  // redirects): nothing below is meaningful then.
  std::optional<Fault> send_fault;
  long status = 0;
  std::vector<Header> headers;  // of the final response
  std::optional<Url> final_url;
  std::string body;  // collected body (empty with a sink or when not wanted)
  std::uint64_t body_bytes = 0;
  // Set when the head arrived but the body could not be read whole.
  std::optional<Fault> body_fault;

  std::optional<std::string> header(std::string_view lower_name) const;
};

Exchange perform(const Request& request, const TestTrust& trust);

// A request to a release data service as the settings describe it: their
// time-outs, redirect limit and user agent, the body collected up to
// `max_body` bytes.
Request api_request(const NetworkSettings& settings, Url url, std::size_t max_body);

}  // namespace updater::net
