#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "support/https_server.hpp"
#include "updater/net/http.hpp"

using namespace std::chrono_literals;
using test_support::HttpsServer;
using updater::net::Exchange;
using updater::net::FaultKind;
using updater::net::Request;
using updater::net::Url;

namespace {

class HttpTest : public ::testing::Test {
 protected:
  Request request(const std::string& host_path) {
    Request r;
    auto url = Url::parse(server.base("api.github.com") + host_path);
    EXPECT_TRUE(url);
    r.url = *url;
    r.connect_timeout = 2s;
    r.head_timeout = 2s;
    r.body_timeout = 2s;
    r.user_agent = "tamsel-quirepad-updater";
    r.max_redirects = 5;
    return r;
  }
  Exchange run(const Request& r) { return updater::net::perform(r, server.trust()); }

  HttpsServer server;
};

TEST_F(HttpTest, SendsOnlyHostAndUserAgentAndCollectsTheBody) {
  server.route_json("/repos/o/r/releases/latest", 200, "{\"tag_name\":\"v1\"}");
  Exchange ex = run(request("/repos/o/r/releases/latest"));
  ASSERT_FALSE(ex.send_fault) << ex.send_fault->text;
  EXPECT_FALSE(ex.body_fault);
  EXPECT_EQ(ex.status, 200);
  EXPECT_EQ(ex.body, "{\"tag_name\":\"v1\"}");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "api.github.com:" + std::to_string(server.port())}, {"User-Agent", "tamsel-quirepad-updater"}};
  EXPECT_EQ(seen[0].headers, expected);
}

TEST_F(HttpTest, RefusesPeersItCannotVerify) {
  server.route_json("/x", 200, "{}");
  struct Case {
    const char* name;
    updater::net::TestTrust trust;
    std::string url;
  };
  auto other_ca = test_support::TestPki({"api.github.com"});
  auto trust = server.trust();
  auto foreign = trust;
  foreign.ca_file = other_ca.ca_file().string();
  auto system_store = trust;
  system_store.ca_file.clear();
  auto unnamed = trust;
  unnamed.resolve.push_back("not-in-cert.example:" + std::to_string(server.port()) + ":127.0.0.1");
  Case cases[] = {
      {"certificate from another authority", foreign, server.base("api.github.com") + "/x"},
      {"system store only", system_store, server.base("api.github.com") + "/x"},
      {"host name not in the certificate", unnamed, server.base("not-in-cert.example") + "/x"},
  };
  for (const auto& c : cases) {
    Request r = request("/x");
    r.url = *Url::parse(c.url);
    Exchange ex = updater::net::perform(r, c.trust);
    ASSERT_TRUE(ex.send_fault) << c.name;
    EXPECT_EQ(ex.send_fault->kind, FaultKind::Other) << c.name;
    EXPECT_FALSE(ex.send_fault->text.empty()) << c.name;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpTest, FollowsHttpsRedirectsUpToTheLimit) {
  for (int i = 0; i < 7; ++i) {
    server.route("/hop" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/hop" + std::to_string(i + 1));
    });
  }
  server.route_json("/hop7", 200, "done");
  server.route("/to-other-host", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", server.base("objects.githubusercontent.com") + "/hop7");
  });
  server.route("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "http://api.github.com/hop7");
  });

  Exchange five = run(request("/hop2"));
  ASSERT_FALSE(five.send_fault) << five.send_fault->text;
  EXPECT_EQ(five.body, "done");
  EXPECT_EQ(five.final_url->path(), "/hop7");

  Exchange six = run(request("/hop1"));
  ASSERT_TRUE(six.send_fault);
  EXPECT_EQ(six.send_fault->kind, FaultKind::Redirect);

  Exchange other = run(request("/to-other-host"));
  ASSERT_FALSE(other.send_fault) << other.send_fault->text;
  EXPECT_EQ(other.final_url->host(), "objects.githubusercontent.com");

  const auto before = server.request_count();
  Exchange plain = run(request("/to-http"));
  ASSERT_TRUE(plain.send_fault);
  EXPECT_EQ(plain.send_fault->kind, FaultKind::Redirect);
  EXPECT_EQ(server.request_count(), before + 1);  // the plain address was never asked

  Request own = request("/hop6");
  own.max_redirects = 0;
  Exchange returned = run(own);
  ASSERT_FALSE(returned.send_fault);
  EXPECT_EQ(returned.status, 302);
  EXPECT_EQ(returned.header("location"), "/hop7");
}

TEST_F(HttpTest, BoundsTheCollectedBody) {
  server.route_json("/big", 200, std::string(64 * 1024 + 1, 'x'));
  server.route_json("/fits", 200, std::string(64 * 1024, 'x'));
  Request big = request("/big");
  big.max_body = 64 * 1024;
  Exchange ex = run(big);
  ASSERT_FALSE(ex.send_fault);
  EXPECT_EQ(ex.status, 200);
  ASSERT_TRUE(ex.body_fault);
  EXPECT_EQ(ex.body_fault->kind, FaultKind::TooLarge);
  EXPECT_EQ(ex.body_fault->text, "response too large");

  Request fits = request("/fits");
  fits.max_body = 64 * 1024;
  Exchange ok = run(fits);
  EXPECT_FALSE(ok.body_fault);
  EXPECT_EQ(ok.body.size(), 64u * 1024);
}

TEST_F(HttpTest, TimesOutAStalledHeadAndAStalledBody) {
  server.route("/stall-head", [this](const httplib::Request&, httplib::Response&) { server.stall(); });
  server.route("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [this](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"a\":", 5);
        return true;
      }
      server.stall();
      sink.done();
      return true;
    });
  });
  Request head = request("/stall-head");
  head.head_timeout = 1s;
  const auto start = std::chrono::steady_clock::now();
  Exchange h = run(head);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ASSERT_TRUE(h.send_fault);
  EXPECT_EQ(h.send_fault->kind, FaultKind::Timeout);

  Request body = request("/stall-body");
  body.body_timeout = 1s;
  Exchange b = run(body);
  ASSERT_FALSE(b.send_fault);
  EXPECT_EQ(b.status, 200);
  ASSERT_TRUE(b.body_fault);
  EXPECT_EQ(b.body_fault->kind, FaultKind::Timeout);
}

TEST_F(HttpTest, EndsAtTheHeadWhenTheBodyIsNotWanted) {
  server.route("/denied", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      server.stall();
      sink.done();
      return true;
    });
  });
  Request r = request("/denied");
  r.want_body = [](long status) { return status == 200; };
  const auto start = std::chrono::steady_clock::now();
  Exchange ex = run(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  ASSERT_FALSE(ex.send_fault);
  EXPECT_EQ(ex.status, 404);
  EXPECT_FALSE(ex.body_fault);
  EXPECT_TRUE(ex.body.empty());
}

TEST_F(HttpTest, ReportsConnectFailuresAndRefusesPlainHttpBeforeAnyRequest) {
  Request closed = request("/x");
  const int port = test_support::closed_local_port();
  closed.url = *Url::parse("https://mirrorchyan.com:" + std::to_string(port) + "/x");
  auto trust = server.trust();
  trust.resolve.push_back("mirrorchyan.com:" + std::to_string(port) + ":127.0.0.1");
  Exchange ex = updater::net::perform(closed, trust);
  ASSERT_TRUE(ex.send_fault);
  EXPECT_EQ(ex.send_fault->kind, FaultKind::Connect);

  Request plain = request("/x");
  plain.url = *Url::parse("http://api.github.com:" + std::to_string(server.port()) + "/x");
  Exchange p = run(plain);
  ASSERT_TRUE(p.send_fault);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpTest, StopsWhenCancelledOrWhenTheSinkSaysSo) {
  server.route("/slow", [this](const httplib::Request&, httplib::Response&) { server.stall(); });
  server.route_json("/data", 200, std::string(1000, 'y'));
  std::atomic<bool> cancel{false};
  Request slow = request("/slow");
  slow.head_timeout = 10s;
  slow.cancel = &cancel;
  std::thread setter([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  Exchange c = run(slow);
  setter.join();
  ASSERT_TRUE(c.send_fault);
  EXPECT_EQ(c.send_fault->kind, FaultKind::Cancelled);

  Request sink = request("/data");
  std::string got;
  sink.on_body = [&](std::string_view piece) {
    got.append(piece);
    return false;
  };
  Exchange s = run(sink);
  ASSERT_TRUE(s.body_fault);
  EXPECT_EQ(s.body_fault->kind, FaultKind::Stopped);
  EXPECT_FALSE(got.empty());
  EXPECT_TRUE(s.body.empty());
}

}  // namespace
