/*
 * Exercises the transfer of one package from a local HTTPS server: redirects, retries, timeouts,
 * cancelling, verification, and reuse of a file already on disk. A test registers a route, builds
 * a plan for its path and calls run(), which passes the plan to download_with_persisted_plan.
 * Progress records and retry delays are collected, and the delays are noted but not slept, so the
 * retry policy can be read from the delays and the request log. Building a plan deletes what was
 * downloaded for that version, so files meant to be found must be written after it. The last tests
 * call the small helpers directly.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <random>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "support/https_server.hpp"
#include "updater/download/transfer.hpp"
#include "updater/download/url_policy.hpp"
#include "updater/sha256.hpp"
#include "updater/state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace updater;
using namespace updater::download;
using test_support::HttpsServer;
using test_support::read_file;
using test_support::write_file;

// Adds two names that merely resemble the permitted host: one ends in it without a dot in front,
// the other begins with it. The server answers for them too, so a wrongly followed redirect would
// show up in its log.
std::vector<std::string> hosts() {
  auto h = HttpsServer::default_hosts();
  h.insert(h.end(), {"evilgithub.com", "github.com.evil.example"});
  return h;
}

std::string digest_of(const std::string& bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

// The fixed seed gives the same bytes on each run and for each call with the same size.
// Pseudo-random content makes misplaced or repeated blocks visible, which a run of equal bytes
// would hide.
std::string package_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::mt19937 rng(7);
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(paths.ensure_dirs().ok());
    context.network = test_support::network_settings_for(server);
    // Takes the place of the waits between attempts: it notes the delay in milliseconds and
    // returns at once. The hook lets a test act at the moment the transfer would be waiting.
    context.sleep = [this](std::chrono::milliseconds d) {
      delays.push_back(d.count());
      if (on_sleep) on_sleep();
    };
    state = UpdateStateDto::fresh("1.2.0");
    state.status = UpdateStatus::Available;
    state.latest_version = "1.3.0";
  }

  // A plan for a package at `path`, with nothing downloaded yet.
  DownloadPlan plan_for(const std::string& path, const std::string& bytes, bool with_sha = true) {
    // A verified file from an earlier run would be reused without a request, so the version's
    // directory is emptied first.
    fs::remove_all(paths.downloads_dir() / "1.3.0");
    DownloadPlan p;
    p.version = "1.3.0";
    p.asset_name = "Q_1.3.0_x64-setup.exe";
    // The address goes through the same policy as a real one; plans for refused addresses cannot
    // be built here.
    p.url = validate_download_url(server.base("github.com") + path, context.network).value();
    p.target_path = paths.downloads_dir() / "1.3.0" / p.asset_name;
    p.part_path = p.target_path.string() + ".part";
    if (with_sha) p.sha256 = digest_of(bytes);
    p.size = bytes.size();
    p.source = DownloadSourceUsed::Github;
    // Makes a missing digest an error, which the test that resets `sha256` depends on.
    p.require_sha256 = true;
    return p;
  }

  void serve(const std::string& path, const std::string& bytes) {
    server.route(path, [bytes](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/octet-stream");
    });
  }

  // Starts from the fixture's state each time. Records are appended and not cleared, so a test
  // that counts them must run once or count before its second run.
  core::Result<UpdateStateDto> run(const DownloadPlan& p) {
    return download_with_persisted_plan(paths, state, p, cancel, [this](const UpdateDownloadProgressDto& r) {
      records.push_back(r);
      if (on_progress) on_progress(r);
    }, context);
  }

  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  // Both names matter: a failed transfer may leave neither a package nor a partial file that a
  // later run could pick up.
  bool no_files_left(const DownloadPlan& p) { return !fs::exists(p.target_path) && !fs::exists(p.part_path); }

  HttpsServer server{hosts()};
  test_support::TempDir tmp;
  UpdatePaths paths{tmp.path() / "updates"};
  TransferContext context;
  UpdateStateDto state;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<UpdateDownloadProgressDto> records;
  std::vector<long long> delays;
  std::function<void()> on_sleep;
  std::function<void(const UpdateDownloadProgressDto&)> on_progress;
};

// The plain case: bytes on disk, returned state and progress agree, and the part file is gone.
TEST_F(Transfer, APackageDownloadsAndVerifies) {
  const std::string bytes = package_bytes(4 << 20);
  serve("/pkg/Q_1.3.0_x64-setup.exe", bytes);
  const DownloadPlan p = plan_for("/pkg/Q_1.3.0_x64-setup.exe", bytes);
  auto saved = run(p);
  ASSERT_TRUE(saved.ok()) << saved.error().debug();
  EXPECT_TRUE(read_file(p.target_path) == bytes);
  EXPECT_FALSE(fs::exists(p.part_path));
  EXPECT_EQ(saved->status, UpdateStatus::Downloaded);
  EXPECT_EQ(saved->asset_path, p.target_path.string());
  EXPECT_EQ(saved->asset_sha256, p.sha256);
  EXPECT_EQ(saved->asset_size, bytes.size());
  EXPECT_TRUE(saved->downloaded_at);
  // The returned state must equal what is on disk, so a caller may use it without loading it
  // again.
  EXPECT_EQ(updater::state::load_with_current_version(paths, "1.2.0").value(), *saved);

  // The first record reports 0 bytes and the last the full size, so a page can show both ends of
  // the progress.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().downloaded_bytes, 0u);
  EXPECT_EQ(records.front().percent, 0.0);
  EXPECT_EQ(records.back().downloaded_bytes, bytes.size());
  EXPECT_EQ(records.back().total_bytes, bytes.size());
  EXPECT_EQ(records.back().percent, 100.0);
  EXPECT_EQ(requests_to("/pkg/Q_1.3.0_x64-setup.exe"), 1u);
}

// A package that arrives but does not match its plan is discarded and not asked for again, since
// the server would send the same bytes.
TEST_F(Transfer, VerificationFailuresAreFinal) {
  const std::string bytes = package_bytes(100'000);
  serve("/pkg/a.exe", bytes);
  struct Row { const char* name; std::function<void(DownloadPlan&)> change; const char* code; const char* detail; };
  // Each row spoils one value of a sound plan. In the second the plan says 100,001 bytes where the
  // server announces 100,000.
  const Row rows[] = {
      {"wrong hash", [](DownloadPlan& p) { p.sha256 = std::string(64, 'a'); }, "updateDownloadHashMismatch",
       "actualSha256"},
      {"declared length differs", [](DownloadPlan& p) { p.size += 1; }, "updateDownloadSizeMismatch", "actualSize"},
      {"no digest for GitHub", [](DownloadPlan& p) { p.sha256.reset(); }, "updateDownloadMissingSha256", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one path and one log, so each is judged by the difference.
    const std::size_t before = requests_to("/pkg/a.exe");
    DownloadPlan p = plan_for("/pkg/a.exe", bytes);
    row.change(p);
    auto r = run(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, row.code);
    if (row.detail) {
      EXPECT_TRUE(r.error().details.count(row.detail));
    }
    EXPECT_EQ(requests_to("/pkg/a.exe") - before, 1u);
    EXPECT_TRUE(no_files_left(p));
    EXPECT_TRUE(delays.empty());
  }
  // The declared length is judged before the body: the size it reports is
  // the one the server announced.
  DownloadPlan p = plan_for("/pkg/a.exe", bytes);
  // The plan says 5 and the error reports 100000. Had the body been cut off on passing the limit,
  // a smaller count could appear.
  p.size = 5;
  EXPECT_EQ(run(p).error().details.at("actualSize"), std::to_string(bytes.size()));
  // Letter case of a digest does not matter.
  p = plan_for("/pkg/a.exe", bytes);
  for (char& c : *p.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(run(p).ok());
}

// Two ways for a body to end early: breaking an announced length is a network fault and is
// retried, while a properly ended body of the wrong size is final.
TEST_F(Transfer, ShortBodies) {
  const std::string bytes = package_bytes(200'000);
  // Announces the whole length, then hangs up half way.
  std::atomic<int> cut_left{1};
  server.route("/cut", [&](const httplib::Request&, httplib::Response& res) {
    if (cut_left-- > 0) {
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Returning false drops the connection after 100,000 of the
                                 // 200,000 announced bytes.
                                 if (offset >= bytes.size() / 2) return false;
                                 sink.write(bytes.data() + offset, std::min(length, bytes.size() / 2 - offset));
                                 return true;
                               });
    } else {
      res.set_content(bytes, "application/octet-stream");
    }
  });
  const DownloadPlan cut = plan_for("/cut", bytes);
  auto retried = run(cut);
  ASSERT_TRUE(retried.ok()) << retried.error().debug();
  EXPECT_EQ(requests_to("/cut"), 2u);
  EXPECT_EQ(delays, (std::vector<long long>{1000}));
  EXPECT_TRUE(read_file(*retried->asset_path) == bytes);

  // Without a length, a body that ends early is only found short at its end.
  server.route("/unsized", [&](const httplib::Request&, httplib::Response& res) {
    // Chunked encoding announces no total and done() closes it correctly. The client sees no
    // transport error, and comparing the count with the plan is what finds the loss.
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) sink.write(bytes.data(), bytes.size() / 2);
      else sink.done();
      return true;
    });
  });
  // The cut download noted one delay, which would spoil the check below that this one is not
  // retried.
  delays.clear();
  DownloadPlan unsized = plan_for("/unsized", bytes);
  fs::remove(unsized.target_path);
  auto r = run(unsized);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "updateDownloadSizeMismatch");
  EXPECT_EQ(r.error().details.at("actualSize"), std::to_string(bytes.size() / 2));
  EXPECT_EQ(requests_to("/unsized"), 1u);
  EXPECT_TRUE(delays.empty());
  EXPECT_TRUE(no_files_left(unsized));
}

// Server answers such as 503 and 429 are tried again after 1, 3 and 8 seconds; 404 and 403 end the
// download at once.
TEST_F(Transfer, StatusAnswersAndRetries) {
  const std::string bytes = package_bytes(1000);
  struct Row { std::vector<int> answers; bool ok; std::vector<long long> delays; const char* code; };
  // The first row shows the limit: three delays make four requests, and the last answer becomes
  // the error. In the second row the third request succeeds, so only the first two delays are
  // used.
  const Row rows[] = {
      {{503, 503, 503, 503}, false, {1000, 3000, 8000}, "updateDownloadHttpStatus"},
      {{503, 503, 200}, true, {1000, 3000}, ""},
      {{429, 200}, true, {1000}, ""},
      {{404}, false, {}, "updateDownloadHttpStatus"},
      {{403}, false, {}, "updateDownloadHttpStatus"},
  };
  int route = 0;
  for (const auto& row : rows) {
    // A path per row keeps the request counts apart.
    const std::string path = "/status" + std::to_string(route++);
    // Held by a shared_ptr because the handler is copied into the route and outlives the row; its
    // copies must go on counting together.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    server.route(path, [&, answers = row.answers, next](const httplib::Request&, httplib::Response& res) {
      // Past the end of the list the last answer repeats. For {429, 200} the first request gets
      // 429 and any later one 200, so an extra request shows up in the count and not as a read out
      // of range.
      const int status = answers[std::min(next->fetch_add(1), answers.size() - 1)];
      res.status = status;
      res.set_content(status == 200 ? bytes : "busy", "application/octet-stream");
    });
    delays.clear();
    auto r = run(plan_for(path, bytes));
    EXPECT_EQ(r.ok(), row.ok) << path;
    EXPECT_EQ(delays, row.delays) << path;
    EXPECT_EQ(requests_to(path), row.answers.size()) << path;
    if (!row.ok) {
      EXPECT_EQ(r.error().code, row.code);
      EXPECT_EQ(r.error().details.at("statusCode"), std::to_string(row.answers.back()));
      EXPECT_EQ(r.error().details.at("url"), "https://github.com" + path);
    }
  }
}

// Each redirect target is checked like a first address. At most five redirects are followed, and a
// refused one is not retried.
TEST_F(Transfer, RedirectsAreFollowedByHandThroughThePolicy) {
  const std::string bytes = package_bytes(5000);
  serve("/final/Q_1.3.0_x64-setup.exe", bytes);
  // /hop0 → /hop1 → … each answering with a redirect to the next.
  for (int i = 0; i < 7; ++i) {
    server.route("/hop" + std::to_string(i), [this, i](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // The intermediate targets are relative, so "hop1" has to be resolved against /hop0. The
      // fifth redirect, from /hop4, names a path from the root.
      res.set_header("Location", i == 4 ? "/final/Q_1.3.0_x64-setup.exe" : "hop" + std::to_string(i + 1));
    });
  }
  // Five redirects, then the package: six requests.
  auto five = run(plan_for("/hop0", bytes));
  ASSERT_TRUE(five.ok()) << five.error().debug();

  for (int i = 0; i < 7; ++i) {
    server.route("/loop" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/loop" + std::to_string(i + 1));
    });
  }
  // /loop0 to /loop5 are six requests with five redirects followed. The answer of /loop5 would be
  // the sixth redirect and is refused, so /loop6 is never asked.
  auto loop = run(plan_for("/loop0", bytes));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().code, "updateDownloadRedirectLoop");
  EXPECT_EQ(requests_to("/loop5"), 1u);
  EXPECT_EQ(requests_to("/loop6"), 0u);
  EXPECT_TRUE(delays.empty());

  struct Row { std::string location; const char* code; };
  // A host that is not permitted and an address that is not HTTPS get different codes. A control
  // character or a blank in the target makes the redirect itself invalid.
  const Row rows[] = {
      {server.base("evilgithub.com") + "/target", "updateDownloadUrlNotAllowed"},
      {server.base("github.com.evil.example") + "/target", "updateDownloadUrlNotAllowed"},
      {"http://github.com:" + std::to_string(server.port()) + "/target", "updateDownloadUrlInvalid"},
      {"/tar\x7fget", "updateDownloadRedirectInvalid"},
      {"https://exa mple.com/target", "updateDownloadRedirectInvalid"},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string from = "/bad" + std::to_string(n++);
    server.route(from, [location = row.location](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", location);
    });
    auto r = run(plan_for(from, bytes));
    ASSERT_FALSE(r.ok()) << row.location;
    EXPECT_EQ(r.error().code, row.code) << row.location;
  }
  // The refusal must come before the request, so none of the targets may appear in the log,
  // including those on hosts this server answers for.
  EXPECT_EQ(requests_to("/target"), 0u);
  EXPECT_EQ(requests_to("/tar\x7fget"), 0u);

  // A 3xx status without a Location leads nowhere and is an invalid redirect, not a finished
  // download.
  server.route("/no-location", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  EXPECT_EQ(run(plan_for("/no-location", bytes)).error().code, "updateDownloadRedirectInvalid");
}

// The saved name is the last segment of the address that delivered the package, not the name in
// the plan, unless that segment is unusable.
TEST_F(Transfer, FinalNameComesFromTheAnsweringAddress) {
  const std::string bytes = package_bytes(3000);
  // The server sees the path decoded; the name keeps the escape.
  struct Row { std::string path; std::string served; std::string file; };
  // Escapes stay as they are: "..%2F..%2Fx.exe" remains one odd file name and does not climb out
  // of the version's directory. An empty segment, or one ending in .part like a partial file,
  // falls back to the planned name.
  const Row rows[] = {
      {"/d/Other%20Name.exe", "/d/Other Name.exe", "Other%20Name.exe"},
      {"/d/..%2F..%2Fx.exe", "/d/../../x.exe", "..%2F..%2Fx.exe"},
      {"/d/", "/d/", "Q_1.3.0_x64-setup.exe"},
      {"/e/pkg.exe.part", "/e/pkg.exe.part", "Q_1.3.0_x64-setup.exe"},
  };
  for (const auto& row : rows) {
    fs::remove_all(paths.downloads_dir());
    serve(row.served, bytes);
    auto r = run(plan_for(row.path, bytes));
    ASSERT_TRUE(r.ok()) << row.path << " " << r.error().debug();
    EXPECT_EQ(fs::path(*r->asset_path).filename(), row.file) << row.path;
    EXPECT_EQ(fs::path(*r->asset_path).parent_path(), paths.downloads_dir() / "1.3.0");
    EXPECT_TRUE(read_file(*r->asset_path) == bytes);
  }
}

// A silent server is given up after the timeout and tried three more times. Silence before the
// headers is a timeout; silence inside the body is a network error.
TEST_F(Transfer, StallsTimeOut) {
  // This timeout runs in real time, unlike the retry delays, so it is kept to one second.
  context.network.download_request_timeout = 1s;
  const std::string bytes = package_bytes(1000);
  server.route("/stall-head", [this](const httplib::Request&, httplib::Response&) { server.stall(); });
  server.route("/stall-body", [this, bytes](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                               // Sends 10 of 1000 bytes, so the client has the headers and part of
                               // the body before the silence begins.
                               if (offset == 0) {
                                 sink.write(bytes.data(), 10);
                                 return true;
                               }
                               server.stall();
                               return false;
                             });
  });
  struct Row { const char* path; const char* code; };
  for (const Row row : {Row{"/stall-head", "updateDownloadTimeout"}, Row{"/stall-body", "updateDownloadNetwork"}}) {
    delays.clear();
    auto r = run(plan_for(row.path, bytes));
    ASSERT_FALSE(r.ok()) << row.path;
    EXPECT_EQ(r.error().code, row.code) << r.error().message;
    EXPECT_EQ(delays, (std::vector<long long>{1000, 3000, 8000}));
    EXPECT_EQ(requests_to(row.path), 4u);
  }
  server.release_stalls();
}

// Raises the cancel flag at two moments, in mid-body and during a retry delay. Both end in the
// same error, without another request.
TEST_F(Transfer, Cancelling) {
  const std::string bytes = package_bytes(1 << 20);
  // The server goes on sending after the cancel, past the end of this test:
  // the body is its own copy, and the sending stops once the client is gone.
  server.route("/slow", [bytes](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(20ms);
                               // Passes on the result of the write, which turns false once the
                               // client has gone, so the handler stops sending.
                               return sink.write(bytes.data() + offset, std::min<size_t>(16384, bytes.size() - offset));
                             });
  });
  on_progress = [this](const UpdateDownloadProgressDto& r) {
    // The opening record has 0 bytes; cancelling there would not test a transfer under way.
    if (r.downloaded_bytes > 0) cancel->store(true);
  };
  const DownloadPlan p = plan_for("/slow", bytes);
  const auto started = std::chrono::steady_clock::now();
  auto mid_body = run(p);
  ASSERT_FALSE(mid_body.ok());
  EXPECT_EQ(mid_body.error().code, "updateDownloadCancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(no_files_left(p));

  // Raised while waiting to retry: the call ends once the wait is over.
  cancel->store(false);
  on_progress = nullptr;
  server.route_json("/busy", 503, "{}");
  // Raises the flag inside the faked wait. The flag must be looked at again after the wait, or a
  // second request would reach /busy.
  on_sleep = [this] { cancel->store(true); };
  auto in_delay = run(plan_for("/busy", bytes));
  ASSERT_FALSE(in_delay.ok());
  EXPECT_EQ(in_delay.error().code, "updateDownloadCancelled");
  EXPECT_EQ(requests_to("/busy"), 1u);
  // The list was not cleared after the first half, so the single entry also shows that the cancel
  // in mid-body caused no retry.
  EXPECT_EQ(delays, (std::vector<long long>{1000}));
}

// A file at the planned path is used without a request if size and digest match. Otherwise it is
// removed and the package is fetched.
TEST_F(Transfer, AVerifiedFileIsReused) {
  const std::string bytes = package_bytes(7000);
  const DownloadPlan p = plan_for("/never-asked", bytes);
  // Written after plan_for, which would have deleted it.
  write_file(p.target_path, bytes);
  auto r = run(p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(server.request_count(), 0u);
  // Reuse still sends one record, at 100 percent, so a page that follows the progress sees it end.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].downloaded_bytes, bytes.size());
  EXPECT_EQ(records[0].total_bytes, bytes.size());
  EXPECT_EQ(records[0].percent, 100.0);
  EXPECT_EQ(r->asset_path, p.target_path.string());

  // One that does not verify is replaced by a fresh transfer.
  serve("/fresh", bytes);
  const DownloadPlan q = plan_for("/fresh", bytes);
  write_file(q.target_path, "stale bytes");
  auto fresh = run(q);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(read_file(*fresh->asset_path) == bytes);
  EXPECT_FALSE(fs::exists(q.target_path));  // the stale file went; the package has the address's name
  EXPECT_EQ(requests_to("/fresh"), 1u);

  // The package's length with other bytes is no package either.
  const std::string at_target = "/pkg/Q_1.3.0_x64-setup.exe";
  serve(at_target, bytes);
  const DownloadPlan same_size = plan_for(at_target, bytes);
  std::string other = bytes;
  // Changing one bit in the middle keeps the length, so only the digest can expose the file.
  other[other.size() / 2] ^= 0x20;
  write_file(same_size.target_path, other);
  auto replaced = run(same_size);
  ASSERT_TRUE(replaced.ok()) << replaced.error().debug();
  EXPECT_EQ(replaced->asset_path, same_size.target_path.string());
  EXPECT_TRUE(read_file(same_size.target_path) == bytes);
  EXPECT_EQ(requests_to(at_target), 1u);
}

// Not being able to build the client is an error of its own kind, told apart from network faults
// and not repeated.
TEST_F(Transfer, AClientThatCannotBeMadeIsNotRetried) {
  // A trust store that cannot be loaded leaves no way to make a verifying
  // client; asking again would fail the same way.
  const std::string bytes = package_bytes(1000);
  serve("/pkg", bytes);
  context.network.trust.ca_file = (tmp.path() / "no-such-ca.pem").string();
  const DownloadPlan p = plan_for("/pkg", bytes);
  auto r = run(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "updateDownloadClientUnavailable");
  // rfind with position 0 compares at the start only, so this checks the beginning of the message;
  // the rest depends on the TLS library.
  EXPECT_EQ(r.error().message.rfind("无法创建下载客户端：", 0), 0u) << r.error().message;
  EXPECT_TRUE(r.error().details.empty());
  EXPECT_FALSE(should_retry(r.error()));
  EXPECT_TRUE(delays.empty());
  EXPECT_EQ(requests_to("/pkg"), 0u);
  EXPECT_TRUE(no_files_left(p));
}

// Something other than a regular file may lie where the transfer wants to read or write. It must
// neither hang on it nor reach through it.
TEST_F(Transfer, PlantedFilesAreNeitherFollowedNorBlocking) {
  const std::string bytes = package_bytes(4000);
  serve("/pkg", bytes);
  const DownloadPlan p = plan_for("/pkg", bytes);
  fs::create_directories(p.target_path.parent_path());

  // A FIFO where the package belongs fails at once instead of hanging.
  ASSERT_EQ(mkfifo(p.target_path.c_str(), 0600), 0);
  auto fifo = run(p);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().code, "io");
  EXPECT_EQ(server.request_count(), 0u);
  fs::remove(p.target_path);

  // A link planted as the part file, or as the package, never redirects a
  // write or a reuse.
  write_file(tmp.path() / "victim", "untouched");
  // Opening the part file through this link would overwrite "victim", whose content is checked
  // after the download.
  fs::create_symlink(tmp.path() / "victim", p.part_path);
  ASSERT_TRUE(run(p).ok());
  EXPECT_EQ(read_file(tmp.path() / "victim"), "untouched");
  fs::remove(p.target_path);
  write_file(tmp.path() / "copy", bytes);
  // The link leads to a correct copy, so the digest would pass. The package must still be fetched
  // and the link replaced.
  fs::create_symlink(tmp.path() / "copy", p.target_path);
  auto linked = run(p);
  ASSERT_TRUE(linked.ok()) << linked.error().debug();
  EXPECT_FALSE(fs::is_symlink(p.target_path));
  // One request for each of the two runs after the FIFO: neither the link nor the copy behind it
  // was reused.
  EXPECT_EQ(requests_to("/pkg"), 2u);
}

// Errors may be logged or shown, so the query and the user part of an address are removed from
// them, even when the address cannot be parsed.
TEST_F(Transfer, AnAddressTokenReachesNoError) {
  const std::string bytes = package_bytes(100);
  server.route_json("/gone", 404, "{}");
  DownloadPlan p = plan_for("/gone?token=SECRET-TOKEN", bytes);
  auto r = run(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().debug().find("SECRET-TOKEN"), std::string::npos) << r.error().debug();
  auto bad = validate_download_url("https://user:pw@exa mple.com/x?token=SECRET-TOKEN", context.network);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().debug().find("SECRET-TOKEN"), std::string::npos);
  EXPECT_EQ(bad.error().debug().find("pw"), std::string::npos) << bad.error().debug();
  // What is left is host and path, enough to recognise the address; user, password and query are
  // gone.
  EXPECT_EQ(bad.error().details.at("url"), "https://exa mple.com/x");
}

// Decides by code, and for a status error by its statusCode detail, which is text and may be
// malformed.
TEST(TransferHelpers, ShouldRetry) {
  auto status = [](const char* code) {
    return core::AppError("updateDownloadHttpStatus", "x").with_detail("statusCode", code);
  };
  struct Row { core::AppError e; bool retry; };
  // 408, 429 and 500 to 599 are retried. The text must be a number as a whole: "+503" passes, "
  // 503" and "abc" do not. 65536503 is 65536 × 1000 + 503, so cutting it to 16 bits would wrongly
  // give 503.
  const Row rows[] = {
      {core::AppError("updateDownloadNetwork", "x"), true},
      {core::AppError("updateDownloadTimeout", "x"), true},
      {status("408"), true}, {status("429"), true}, {status("500"), true}, {status("599"), true},
      {status("+503"), true}, {status("404"), false}, {status("600"), false}, {status("499"), false},
      {status("abc"), false}, {status(""), false}, {status("65536503"), false}, {status(" 503"), false},
      {core::AppError("updateDownloadHttpStatus", "no detail"), false},
      {core::AppError("updateDownloadHashMismatch", "x"), false},
      {core::AppError("updateDownloadCancelled", "x"), false},
  };
  for (const auto& row : rows) EXPECT_EQ(should_retry(row.e), row.retry) << row.e.debug();
}

// Covers the fallbacks of both helpers, where a path has no usable name or the elapsed time is not
// positive.
TEST(TransferHelpers, PartPathAndSpeed) {
  EXPECT_EQ(part_path_for("/d/pkg.exe"), fs::path("/d/pkg.exe.part"));
  // Without a file name the part file is called "download"; a bare name gets the current
  // directory, and a name that is not valid UTF-8 is replaced as well.
  EXPECT_EQ(part_path_for("/d/"), fs::path("/d/download.part"));
  EXPECT_EQ(part_path_for("pkg"), fs::path("./pkg.part"));
  EXPECT_EQ(part_path_for(fs::path("/d/\xff.exe")), fs::path("/d/download.part"));
  // A start time in the future gives 0, not a negative or wrapped speed.
  EXPECT_EQ(progress_speed(1000, std::chrono::steady_clock::now() + 1h), 0u);
  const auto speed = progress_speed(1000, std::chrono::steady_clock::now() - 2s);
  // 1000 bytes in 2 s are 500 per second. The time that passes before the call can only lower
  // this, so 500 is a firm upper bound, and 490 allows about 40 ms of delay.
  EXPECT_GE(speed, 490u);
  EXPECT_LE(speed, 500u);
}

}  // namespace
