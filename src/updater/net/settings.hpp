#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace updater::net {

// Extra trust for test servers. The shipped program never fills it: it is a
// value tests hand to the services in code, so nothing in the environment or
// on disk can widen whom the updater believes.
struct TestTrust {
  std::string ca_file;               // PEM bundle used instead of the system store
  std::vector<std::string> resolve;  // "host:port:127.0.0.1" pins
  bool empty() const { return ca_file.empty() && resolve.empty(); }
};

// Where the updater goes and how long it waits. `production()` is the
// compiled-in form; nothing outside the code changes it.
struct NetworkSettings {
  // Release data services.
  std::string github_api_base;
  std::string mirror_chyan_api_base;

  // Hosts packages may come from.
  std::string github_site_host;
  std::vector<std::string> github_asset_hosts;
  std::string mirror_chyan_base_domain;
  std::string mirror_chyan_site_host;

  // Calls to the release data services.
  std::chrono::milliseconds api_connect_timeout{10'000};
  std::chrono::milliseconds api_request_timeout{15'000};
  int api_max_redirects = 5;
  std::string user_agent;

  // Package transfers.
  std::chrono::milliseconds download_connect_timeout{15'000};
  std::chrono::milliseconds download_request_timeout{120'000};

  TestTrust trust;

  static NetworkSettings production();
};

}  // namespace updater::net
