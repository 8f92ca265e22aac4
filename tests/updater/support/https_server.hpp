#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "updater/net/settings.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace test_support {

// A certificate authority and one server certificate for the given names
// (and 127.0.0.1), made fresh with OpenSSL for every fixture.
class TestPki {
 public:
  explicit TestPki(const std::vector<std::string>& dns_names);

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& cert_file() const { return cert_file_; }
  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_file_, cert_file_, key_file_;
};

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string target;  // path and raw query, as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // by name
};

// An HTTPS server on 127.0.0.1 with a random port. Tests route paths to
// handlers at any time; host names are pinned to 127.0.0.1 through the
// trust value it hands out, so clients use their normal host names.
class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Names the certificate covers and the trust pins.
  static std::vector<std::string> default_hosts();

  explicit HttpsServer(std::vector<std::string> hosts = default_hosts());
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://<host>:<port>"
  std::string base(const std::string& host) const;
  // CA file plus "host:port:127.0.0.1" for every host.
  updater::net::TestTrust trust() const;

  // Routes GET requests for exactly this path (query excluded).
  void route(const std::string& path, Handler handler);
  // Answers `status` with a JSON body.
  void route_json(const std::string& path, int status, std::string body);

  std::vector<SeenRequest> requests() const;
  std::size_t request_count() const;

  // Blocks a handler until the fixture ends (or `release_stalls`), to make a
  // peer that never answers. Returns early when released.
  void stall();
  void release_stalls();

  const TestPki& pki() const { return pki_; }

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::vector<std::string> hosts_;
  TestPki pki_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<SeenRequest> seen_;
};

// The production network settings aimed at `server`: its hosts, its trust,
// and time-outs short enough for tests.
updater::net::NetworkSettings network_settings_for(const HttpsServer& server);

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int closed_local_port();

}  // namespace test_support
