// Download benchmark: one large package over loopback TLS through the
// updater's verified transfer, against curl writing the same bytes from
// the same server in the same run (and curl followed by sha256sum, which is
// what the transfer does in one pass). Also the growth of peak memory over
// a transfer and how soon a cancel returns.
//
//   build/bench/download/download_bench [MiB]     (default 256)

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "../tests/support/run_process.hpp"
#include "../tests/support/temp_dir.hpp"
#include "../tests/updater/support/https_server.hpp"
#include "updater/download/transfer.hpp"
#include "updater/download/url_policy.hpp"
#include "updater/net/http.hpp"
#include "updater/sha256.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace updater;
using namespace updater::download;

// Reads the kernel's high-water mark of resident memory for this process. That mark rises and does
// not fall as memory is freed, so the difference of two readings shows only growth past the
// earlier peak. Gives -1 when the line is missing.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // From "VmHWM:   300000 kB", the cut drops the six-character label; stol then skips the blanks
    // and stops at the unit, giving 300000.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  // The argument counts MiB; the shift by 20 turns 256 into 268435456 bytes.
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  std::string bytes(mib << 20, '\0');
  // The fixed seed gives the same package, and so the same digest, on every run of one size.
  std::mt19937_64 rng(1);
  // The size is a whole number of MiB, hence a multiple of 8, so these steps leave no unfilled
  // tail.
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  // The expected digest is worked out here, before any clock starts, so its cost is in none of the
  // timings.
  Sha256 h;
  h.update(bytes);
  const std::string digest = h.finish_hex();

  test_support::HttpsServer server;
  // Served in 64 KiB pieces, as a file server would.
  auto serve = [&](const httplib::Request&, httplib::Response& res) {
    // The provider holds `bytes` by reference rather than a copy. `bytes` is declared before
    // `server` and so outlives it; keep that order.
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // httplib calls again with a higher offset until the full length is
                               // out, so a short write here is not the end of the body.
                               sink.write(bytes.data() + offset, std::min<size_t>(length, 65536));
                               return true;
                             });
  };
  server.route("/pkg/Q_1.3.0_x64-setup.exe", serve);
  test_support::TempDir tmp;
  const UpdatePaths paths{tmp.path() / "updates"};
  (void)paths.ensure_dirs();
  TransferContext context;
  context.network = test_support::network_settings_for(server);
  context.network.download_request_timeout = std::chrono::seconds(120);
  const std::string address = server.base("github.com") + "/pkg/Q_1.3.0_x64-setup.exe";

  DownloadPlan plan;
  plan.version = "1.3.0";
  plan.asset_name = "Q_1.3.0_x64-setup.exe";
  plan.url = validate_download_url(address, context.network).value();
  plan.target_path = paths.downloads_dir() / "1.3.0" / plan.asset_name;
  plan.part_path = plan.target_path.string() + ".part";
  plan.sha256 = digest;
  plan.size = bytes.size();
  plan.require_sha256 = true;
  const UpdateStateDto state = UpdateStateDto::fresh("1.2.0");

  // curl first, so both see a warm page cache and a warm server.
  const auto trust = server.trust();
  const std::string curl_out = (tmp.path() / "curl.bin").string();
  std::vector<std::string> curl = {"/usr/bin/curl", "-s", "--cacert", trust.ca_file, "-o", curl_out};
  // Each pin makes curl connect to the given address for that host name instead of asking DNS.
  for (const auto& pin : trust.resolve) curl.insert(curl.end(), {"--resolve", pin});
  curl.push_back(address);
  auto t = Clock::now();
  test_support::run_process(curl);
  const double curl_s = seconds_since(t);
  t = Clock::now();
  test_support::run_process({"/usr/bin/sha256sum", curl_out});
  // The two commands run one after the other, so their times add up.
  const double curl_sha_s = curl_s + seconds_since(t);
  std::filesystem::remove(curl_out);

  // Read after the package is built and curl has been served, so neither counts as growth.
  const long rss_before = peak_rss_kib();
  t = Clock::now();
  auto done = download_with_persisted_plan(paths, state, plan, nullptr, nullptr, context);
  const double ours_s = seconds_since(t);
  const long rss_after = peak_rss_kib();
  if (!done.ok()) {
    std::fprintf(stderr, "download failed: %s\n", done.error().display().c_str());
    return 1;
  }

  // Cancel while the body streams: how long until the call returns.
  std::filesystem::remove_all(paths.downloads_dir());
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // Written by the canceller thread and read only after join(), which is why it needs no lock or
  // atomic.
  Clock::time_point raised{};
  std::thread canceller([&] {
    // The transfer must outlast this delay to be cancelled: 256 MiB at 1024 MiB/s takes 250 ms and
    // would finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    raised = Clock::now();
    cancel->store(true);
  });
  auto cancelled = download_with_persisted_plan(paths, state, plan, cancel, nullptr, context);
  const auto returned = Clock::now();
  // Joined after `returned` is taken, so waiting for the thread is not counted, but before
  // `raised` is read.
  canceller.join();
  const double cancel_ms = std::chrono::duration<double, std::milli>(returned - raised).count();

  // The pieces the body arrives in, with the library's own read size and
  // with the transfer's.
  struct Pieces {
    std::size_t count = 0, largest = 0;
    double seconds = 0;
  };
  // Fetches the same address but only counts the pieces, so these times hold no disk writes or
  // hashing by the benchmark.
  auto pieces_with = [&](std::size_t read_size) {
    Pieces p;
    net::Request r;
    r.url = *net::Url::parse(address);
    r.read_size = read_size;
    r.body_timeout = std::chrono::seconds(120);
    r.on_body = [&](std::string_view piece) {
      ++p.count;
      p.largest = std::max(p.largest, piece.size());
      return true;
    };
    const auto started = Clock::now();
    net::perform(r, context.network.trust);
    p.seconds = seconds_since(started);
    return p;
  };
  const Pieces library = pieces_with(0);
  const Pieces ours = pieces_with(kBodyReadSize);

  const double mb = static_cast<double>(bytes.size()) / (1 << 20);
  std::printf("package: %zu MiB over loopback TLS\n", mib);
  std::printf("curl -o:              %7.3f s  %8.1f MiB/s\n", curl_s, mb / curl_s);
  std::printf("curl -o + sha256sum:  %7.3f s  %8.1f MiB/s\n", curl_sha_s, mb / curl_sha_s);
  // Curl's time over the updater's: 0.50 s against 0.40 s prints 1.25x, so above 1 the updater is
  // faster.
  std::printf("updater transfer:     %7.3f s  %8.1f MiB/s  (%.2fx curl)\n", ours_s, mb / ours_s, curl_s / ours_s);
  std::printf("body reads, library size:  %zu pieces, largest %zu bytes, %.3f s\n", library.count, library.largest,
              library.seconds);
  std::printf("body reads, %zu bytes:    %zu pieces, largest %zu bytes, %.3f s\n", kBodyReadSize, ours.count,
              ours.largest, ours.seconds);
  std::printf("peak memory growth:   %ld KiB (the package itself is held by the test server)\n", rss_after - rss_before);
  // A transfer that ended at 250 ms returned before the flag went up at 300 ms, which makes
  // cancel_ms negative, so it is not printed here.
  if (cancelled.ok()) {
    std::printf("cancel: the download finished before the cancel was raised\n");
  } else {
    std::printf("cancel returned after %.1f ms (%s)\n", cancel_ms, cancelled.error().code.c_str());
  }
  return 0;
}
