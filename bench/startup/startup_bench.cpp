// Start-up to first painted window, and the memory (PSS) of all processes,
// of the application beside a bare GTK + WebKit window, in the same run on
// the same machine. Run it on an X display (Xvfb is fine) with a session
// bus; it prints medians and the ratios.
//
// Usage: startup_bench [runs] [app] [bare]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double shown_ms = -1;  // a large window of the process is mapped
  double paint_ms = -1;
  double pss_mb = 0;
};

std::set<Window> top_windows(Display* d) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  std::set<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) out.insert(children[i]);
    XFree(children);
  }
  return out;
}

// What the middle of each window shows once its page has painted: the
// application's window is transparent (so black over the bare root) until
// its page paints, and its panes fade in from there, so any light in the
// middle counts; the bare page is dark blue, which neither GTK's background
// nor an empty view ever is.
using PixelTest = bool (*)(unsigned r, unsigned g, unsigned b);
bool page_shows(unsigned r, unsigned g, unsigned b) { return r + g + b > 90; }
bool bare_blue(unsigned r, unsigned g, unsigned b) { return r < 40 && g > 30 && g < 75 && b > 65 && b < 110; }

bool painted(Display* d, const std::set<Window>& before, PixelTest test, bool& shown) {
  for (Window w : top_windows(d)) {
    if (before.count(w)) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 400 || a.height < 300) continue;
    shown = true;
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    XImage* img = XGetImage(d, DefaultRootWindow(d), rx + a.width / 2 - 20, ry + a.height / 2 - 20, 40, 40, AllPlanes,
                            ZPixmap);
    if (!img) continue;
    int hits = 0;
    for (int y = 0; y < 40; y += 4) {
      for (int x = 0; x < 40; x += 4) {
        unsigned long p = XGetPixel(img, x, y);
        if (test((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff)) ++hits;
      }
    }
    XDestroyImage(img);
    if (hits > 50) return true;
  }
  return false;
}

std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, ppid
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      all.emplace_back(pid, ppid);
    }
    closedir(dir);
  }
  std::vector<pid_t> out = {root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (auto [pid, ppid] : all) {
      if (ppid == out[i]) out.push_back(pid);
    }
  }
  return out;
}

double pss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kb;
      break;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return kb / 1024.0;
}

// Every run starts from empty configuration and data, but the caches (the
// GPU shader cache, the media framework's registry) persist across runs as
// they do across a user's starts; the warm-up run fills them.
Sample measure(Display* d, const std::string& exe, const fs::path& home, const fs::path& cache, PixelTest test) {
  fs::remove_all(home);
  fs::create_directories(cache);
  fs::create_directories(home / "config");
  fs::create_directories(home / "data");
  const auto before = top_windows(d);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (home / "config").c_str(), 1);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", (home / "data").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Sample s;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  while (Clock::now() - start < std::chrono::seconds(20)) {
    bool shown = false;
    const bool done = painted(d, before, test, shown);
    if (shown && s.shown_ms < 0) s.shown_ms = since();
    if (done) {
      s.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Let the page settle (scripts, fonts, idle work) before reading memory.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (pid_t p : descendants(pid)) s.pss_mb += pss_mb(p);
  for (pid_t p : descendants(pid)) kill(p, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string app = argc > 2 ? argv[2] : QP_APP_PATH;
  const std::string bare = argc > 3 ? argv[3] : QP_BARE_PATH;
  // Windows come and go while we look at them; a vanished one is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 1;
  }
  const fs::path tmp = fs::temp_directory_path() / ("qp-startup-bench-" + std::to_string(getpid()));
  std::vector<double> app_ms, app_mb, bare_ms, bare_mb, app_shown, bare_shown;
  measure(d, bare, tmp / "warm", tmp / "bare-cache", bare_blue);  // fill the page cache for both alike
  measure(d, app, tmp / "warm", tmp / "app-cache", page_shows);
  for (int i = 0; i < runs; ++i) {
    // Alternate, so drift of the machine hits both alike.
    Sample b = measure(d, bare, tmp / "bare", tmp / "bare-cache", bare_blue);
    Sample a = measure(d, app, tmp / "app", tmp / "app-cache", page_shows);
    bare_ms.push_back(b.paint_ms);
    bare_mb.push_back(b.pss_mb);
    app_ms.push_back(a.paint_ms);
    app_mb.push_back(a.pss_mb);
    app_shown.push_back(a.shown_ms);
    bare_shown.push_back(b.shown_ms);
    std::printf("run %d: app shown %.0f ms, painted %.0f ms, %.1f MB | bare shown %.0f ms, painted %.0f ms, %.1f MB\n",
                i + 1, a.shown_ms, a.paint_ms, a.pss_mb, b.shown_ms, b.paint_ms, b.pss_mb);
  }
  fs::remove_all(tmp);
  const double am = median(app_ms), bm = median(bare_ms), amb = median(app_mb), bmb = median(bare_mb);
  std::printf("\nstart-up to first painted window (median of %d): app %.0f ms, bare %.0f ms, ratio %.2fx (goal <= 1.2x)\n",
              runs, am, bm, am / bm);
  std::printf("window shown (median, for reference):             app %.0f ms, bare %.0f ms\n", median(app_shown),
              median(bare_shown));
  std::printf("memory, PSS of all processes (median):          app %.1f MB, bare %.1f MB, ratio %.2fx (goal <= 1.3x)\n",
              amb, bmb, amb / bmb);
  XCloseDisplay(d);
  return 0;
}
