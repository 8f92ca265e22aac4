#include "updater/net/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/result.hpp"
#include "core/text.hpp"

namespace updater::net {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

bool append(List& list, const std::string& item) {
  curl_slist* next = curl_slist_append(list.get(), item.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

// Why we ended a transfer ourselves; the library only reports that a
// callback said stop.
enum class Stop { None, Redirect, HeadEnough, HeadTimeout, BodyTimeout, TooLarge, SinkStopped, Cancelled };

struct Hop {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  Clock::time_point head_deadline;
  Clock::time_point body_started;
  Clock::time_point last_piece;
  bool head_done = false;
  bool follow = false;  // redirects are ours to follow on this hop
  long status = 0;
  std::vector<Header> headers;
  std::string body;
  std::uint64_t body_bytes = 0;
  Stop stop = Stop::None;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return n;  // an interim answer; the real head follows
    hop.status = status;
    if (hop.follow && is_redirect(status) && find_header(hop.headers, "location")) {
      hop.stop = Stop::Redirect;
      return 0;
    }
    hop.head_done = true;
    hop.body_started = hop.last_piece = Clock::now();
    if ((hop.request->want_body && !hop.request->want_body(status)) ||
        (hop.request->on_head && !hop.request->on_head(status, hop.headers))) {
      hop.stop = Stop::HeadEnough;
      return 0;
    }
    return n;
  }
  if (line.starts_with("HTTP/")) {
    hop.headers.clear();  // a new head begins (after an interim answer)
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  Header h;
  h.name = core::ascii_lower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  h.value = std::string(value);
  hop.headers.push_back(std::move(h));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  hop.last_piece = Clock::now();
  hop.body_bytes += n;
  const Request& r = *hop.request;
  if (r.on_body) {
    if (!r.on_body(std::string_view(data, n))) {
      hop.stop = Stop::SinkStopped;
      return 0;
    }
    return n;
  }
  if (r.max_body != 0 && hop.body.size() + n > r.max_body) {
    hop.stop = Stop::TooLarge;
    return 0;
  }
  hop.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  const Request& r = *hop.request;
  if (r.cancel && r.cancel->load()) {
    hop.stop = Stop::Cancelled;
    return 1;
  }
  const auto now = Clock::now();
  if (!hop.head_done) {
    if (now >= hop.head_deadline) {
      hop.stop = Stop::HeadTimeout;
      return 1;
    }
  } else {
    const auto from = r.body_timeout_per_read ? hop.last_piece : hop.body_started;
    if (now - from >= r.body_timeout) {
      hop.stop = Stop::BodyTimeout;
      return 1;
    }
  }
  return 0;
}

FaultKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return FaultKind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FaultKind::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return FaultKind::Redirect;
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
      return FaultKind::NoClient;
    default:
      return FaultKind::Other;
  }
}

Fault fault_of(CURLcode code, Stop stop, const char* error_buffer) {
  switch (stop) {
    case Stop::HeadTimeout:
      return {FaultKind::Timeout, "no response within the time limit"};
    case Stop::BodyTimeout:
      return {FaultKind::Timeout, "response body not received within the time limit"};
    case Stop::TooLarge:
      return {FaultKind::TooLarge, "response too large"};
    case Stop::SinkStopped:
      return {FaultKind::Stopped, "transfer stopped by its receiver"};
    case Stop::Cancelled:
      return {FaultKind::Cancelled, "transfer cancelled"};
    default:
      break;
  }
  std::string text = error_buffer && *error_buffer ? error_buffer : curl_easy_strerror(code);
  return {kind_of(code), std::move(text)};
}

// The library's handle for one hop, with its lists. The handle keeps
// pointers into `hop`, `error_buffer` and the lists, so all of them outlive
// the transfer.
struct Client {
  Easy easy;
  List headers;
  List resolve;
};

// A handle that refuses any of our settings is not used at all: sent
// without them it could follow redirects, speak plain HTTP or skip peer
// verification.
core::Result<Client> build_http_client(const Request& request, const Url& url, const TestTrust& trust, Hop& hop,
                                       char* error_buffer) {
  auto no_client = [](std::string text) { return core::AppError("network", std::move(text)); };
  Client client{Easy(curl_easy_init()), {}, {}};
  if (!client.easy) return no_client("cannot create a transfer handle");
  // The library would add "Accept: */*" of its own; we send only what we mean.
  bool lists = append(client.headers, "Accept:");
  for (const auto& pin : trust.resolve) lists = lists && append(client.resolve, pin);
  if (!lists) return no_client(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  CURL* h = client.easy.get();
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, url.text().c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_VERBOSE, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, client.headers.get());
  if (request.user_agent) set(CURLOPT_USERAGENT, request.user_agent->c_str());
  if (!trust.ca_file.empty()) set(CURLOPT_CAINFO, trust.ca_file.c_str());
  if (client.resolve) set(CURLOPT_RESOLVE, client.resolve.get());
  if (request.read_size != 0) set(CURLOPT_BUFFERSIZE, static_cast<long>(request.read_size));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (!request.body_timeout_per_read) {
    // A hard ceiling besides our own deadlines, which the progress callback
    // checks about once a second.
    const auto whole = request.connect_timeout + request.head_timeout + request.body_timeout;
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
  }
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &hop);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &hop);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_XFERINFODATA, &hop);
  if (code != CURLE_OK) return no_client(curl_easy_strerror(code));
  return client;
}

struct HopResult {
  CURLcode code = CURLE_OK;
  Hop hop;
  std::string error;
  // Set when no handle could be made for the hop.
  std::optional<std::string> no_client;
};

HopResult run_hop(const Request& request, const Url& url, const TestTrust& trust, bool follow,
                  Clock::time_point head_deadline) {
  HopResult out;
  Hop& hop = out.hop;
  hop.request = &request;
  hop.follow = follow;
  hop.head_deadline = head_deadline;

  char error_buffer[CURL_ERROR_SIZE] = {0};
  auto client = build_http_client(request, url, trust, hop, error_buffer);
  if (!client.ok()) {
    out.no_client = client.error().message;
    return out;
  }
  hop.easy = client->easy.get();
  out.code = curl_easy_perform(hop.easy);
  out.error = error_buffer;
  hop.easy = nullptr;
  return out;
}

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> Exchange::header(std::string_view lower_name) const {
  if (const Header* h = find_header(headers, lower_name)) return h->value;
  return std::nullopt;
}

Exchange perform(const Request& request, const TestTrust& trust) {
  Exchange ex;
  if (request.url.scheme() != "https") {
    ex.send_fault = Fault{FaultKind::Other, "only https addresses are fetched: " + request.url.sanitized()};
    return ex;
  }
  const auto head_deadline = Clock::now() + request.head_timeout;
  Url url = request.url;
  for (int redirects = 0;; ++redirects) {
    const bool follow = request.max_redirects > 0;
    HopResult r = run_hop(request, url, trust, follow, head_deadline);
    if (r.no_client) {
      ex.send_fault = Fault{FaultKind::NoClient, *r.no_client};
      return ex;
    }
    Hop& hop = r.hop;
    if (hop.stop == Stop::Redirect) {
      if (redirects >= request.max_redirects) {
        ex.send_fault = Fault{FaultKind::Redirect, "too many redirects"};
        return ex;
      }
      std::string error;
      auto next = Url::resolve(url, find_header(hop.headers, "location")->value, &error);
      if (!next) {
        ex.send_fault = Fault{FaultKind::Redirect, "redirect to an unusable address: " + error};
        return ex;
      }
      if (next->scheme() != "https") {
        ex.send_fault = Fault{FaultKind::Redirect, "redirect to a non-https address refused: " + next->sanitized()};
        return ex;
      }
      url = std::move(*next);
      continue;
    }
    if (!hop.head_done) {
      ex.send_fault = fault_of(r.code, hop.stop, r.error.c_str());
      return ex;
    }
    ex.status = hop.status;
    ex.headers = std::move(hop.headers);
    ex.final_url = url;
    ex.body = std::move(hop.body);
    ex.body_bytes = hop.body_bytes;
    if (r.code != CURLE_OK && hop.stop != Stop::HeadEnough) ex.body_fault = fault_of(r.code, hop.stop, r.error.c_str());
    return ex;
  }
}

Request api_request(const NetworkSettings& settings, Url url, std::size_t max_body) {
  Request r;
  r.url = std::move(url);
  r.connect_timeout = settings.api_connect_timeout;
  r.head_timeout = settings.api_request_timeout;
  r.body_timeout = settings.api_request_timeout;
  r.max_redirects = settings.api_max_redirects;
  r.user_agent = settings.user_agent;
  r.max_body = max_body;
  return r;
}

}  // namespace updater::net
