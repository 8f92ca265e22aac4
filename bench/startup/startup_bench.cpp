// Start-up to first painted window, to the note list shown, and the memory
// (PSS) of every process, of the application beside two floors in the same
// run on the same machine:
//   bare:   a bare GTK + WebKit window with a tiny page (the engine's floor);
//   static: a bare window made like the main window, loading a static copy
//           of the main window's first screen (the same pixels, no script).
// Run it on an X display (Xvfb is fine) with a session bus, after
// capture_first_screen.mjs wrote the copy; run.sh does both.
//
// Usage: startup_bench FIRST_SCREEN_DIR [runs] [app] [bare]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A patch of pixels, as RGB triples.
using Patch = std::vector<unsigned char>;

struct Sample {
  double shown_ms = -1;  // a large window of the process is mapped
  double paint_ms = -1;  // its middle shows the page
  double list_ms = -1;   // the first note row looks as in the static copy
  std::map<std::string, double> pss_mb;  // per kind of process
  Patch row;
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

// The new large mapped window and where it sits on the root.
std::optional<Rect> new_window(Display* d, const std::set<Window>& before) {
  for (Window w : top_windows(d)) {
    if (before.count(w)) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 400 || a.height < 300) continue;
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    return Rect{rx, ry, a.width, a.height};
  }
  return std::nullopt;
}

Patch grab(Display* d, Rect r) {
  Patch out;
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (!img) return out;
  for (int y = 0; y < r.h; y += 2) {
    for (int x = 0; x < r.w; x += 2) {
      unsigned long p = XGetPixel(img, x, y);
      out.push_back((p >> 16) & 0xff);
      out.push_back((p >> 8) & 0xff);
      out.push_back(p & 0xff);
    }
  }
  XDestroyImage(img);
  return out;
}

double difference(const Patch& a, const Patch& b) {
  if (a.empty() || a.size() != b.size()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / a.size();
}

// What the middle of each window shows once its page has painted: the
// application's window is transparent (so black over the bare root) until
// its page paints, and its panes fade in from there, so any light in the
// middle counts; the bare page is dark blue, which neither GTK's background
// nor an empty view ever is.
using PixelTest = bool (*)(unsigned r, unsigned g, unsigned b);
bool page_shows(unsigned r, unsigned g, unsigned b) { return r + g + b > 90; }
bool bare_blue(unsigned r, unsigned g, unsigned b) { return r < 40 && g > 30 && g < 75 && b > 65 && b < 110; }

bool middle_painted(Display* d, Rect w, PixelTest test) {
  Patch p = grab(d, {w.x + w.w / 2 - 20, w.y + w.h / 2 - 20, 40, 40});
  int hits = 0;
  for (std::size_t i = 0; i + 2 < p.size(); i += 3) hits += test(p[i], p[i + 1], p[i + 2]);
  return hits > 200;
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

std::string kind_of(pid_t pid, pid_t root) {
  if (pid == root) return "ui";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  std::getline(in, comm);
  if (comm.rfind("WebKitWebProc", 0) == 0) return "web";
  if (comm.rfind("WebKitNetwork", 0) == 0) return "network";
  return "other";
}

struct Subject {
  std::string name;
  std::vector<std::string> argv;
  PixelTest test;
  fs::path data;  // copied into the run's data directory when not empty
};

// Every run starts from the same configuration and data, but the caches
// (the GPU shader cache, the media framework's registry) persist across runs
// as they do across a user's starts; the warm-up run fills them.
Sample measure(Display* d, const Subject& s, const fs::path& home, const fs::path& cache, std::optional<Rect> row,
               const Patch* reference) {
  fs::remove_all(home);
  fs::create_directories(cache);
  fs::create_directories(home / "config");
  if (!s.data.empty()) fs::copy(s.data, home / "data", fs::copy_options::recursive);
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
    std::vector<char*> args;
    for (const auto& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Sample out;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  std::optional<Rect> win;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (!win) win = new_window(d, before);
    if (win && out.shown_ms < 0) out.shown_ms = since();
    if (win && out.paint_ms < 0 && middle_painted(d, *win, s.test)) out.paint_ms = since();
    if (win && row && reference && out.list_ms < 0 &&
        difference(grab(d, {win->x + row->x, win->y + row->y, row->w, row->h}), *reference) < 6) {
      out.list_ms = since();
    }
    if (out.paint_ms >= 0 && (!row || !reference || out.list_ms >= 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Let the page settle (scripts, fonts, idle work) before reading memory.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  if (win && row) out.row = grab(d, {win->x + row->x, win->y + row->y, row->w, row->h});
  for (pid_t p : descendants(pid)) out.pss_mb[kind_of(p, pid)] += pss_mb(p);
  for (pid_t p : descendants(pid)) kill(p, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::optional<Rect> read_row(const fs::path& json) {
  // {"row": {"x": 9, "y": 235, "width": 264, "height": 86}}: a few keys, read plainly.
  std::ifstream in(json);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  auto num = [&](const std::string& key) -> std::optional<int> {
    auto at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return std::nullopt;
    at = text.find(':', at);
    return std::atoi(text.c_str() + at + 1);
  };
  auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench FIRST_SCREEN_DIR [runs] [app] [bare]\n");
    return 2;
  }
  const fs::path screen = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string app = argc > 3 ? argv[3] : QP_APP_PATH;
  const std::string bare = argc > 4 ? argv[4] : QP_BARE_PATH;
  const auto row = read_row(screen / "first-screen.json");
  if (!row || !fs::exists(screen / "first-screen.html")) {
    std::fprintf(stderr, "startup_bench: no first screen in %s (run capture_first_screen.mjs)\n", screen.c_str());
    return 1;
  }
  // Windows come and go while we look at them; a vanished one is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 1;
  }
  const std::vector<Subject> subjects = {
      {"app", {app}, page_shows, screen / "data"},
      {"static", {bare, "--static", fs::absolute(screen / "first-screen.html").string()}, page_shows, {}},
      {"bare", {bare}, bare_blue, {}},
  };
  const fs::path tmp = fs::temp_directory_path() / ("qp-startup-bench-" + std::to_string(getpid()));
  // The warm-up fills the caches, and the static copy's settled row is what
  // "the note list shown" looks like.
  Patch reference;
  for (const auto& s : subjects) {
    Sample w = measure(d, s, tmp / "warm", tmp / (s.name + "-cache"), row, nullptr);
    if (s.name == "static") reference = w.row;
  }
  std::map<std::string, std::vector<Sample>> samples;
  for (int i = 0; i < runs; ++i) {
    // In turn, so drift of the machine hits all alike.
    std::printf("run %d:", i + 1);
    for (const auto& s : subjects) {
      Sample x = measure(d, s, tmp / s.name, tmp / (s.name + "-cache"), s.name == "bare" ? std::nullopt : row,
                         &reference);
      double total = 0;
      for (auto& [k, v] : x.pss_mb) total += v;
      std::printf("  %s shown %.0f, painted %.0f, list %.0f ms, %.1f MB |", s.name.c_str(), x.shown_ms, x.paint_ms,
                  x.list_ms, total);
      samples[s.name].push_back(std::move(x));
    }
    std::printf("\n");
  }
  fs::remove_all(tmp);

  auto med = [&](const std::string& name, auto field) {
    std::vector<double> v;
    for (const auto& s : samples[name]) v.push_back(field(s));
    return median(v);
  };
  auto shown = [](const Sample& s) { return s.shown_ms; };
  auto paint = [](const Sample& s) { return s.paint_ms; };
  auto list = [](const Sample& s) { return s.list_ms; };
  auto total = [](const Sample& s) {
    double t = 0;
    for (auto& [k, v] : s.pss_mb) t += v;
    return t;
  };
  std::printf("\nmedians of %d runs (ms, MB)      app     static    bare   app/static  app/bare\n", runs);
  std::printf("window mapped               %7.0f %9.0f %7.0f %10.2f %9.2f\n", med("app", shown), med("static", shown),
              med("bare", shown), med("app", shown) / med("static", shown), med("app", shown) / med("bare", shown));
  std::printf("first painted frame         %7.0f %9.0f %7.0f %10.2f %9.2f   (goal <= 1.25x static, <= 2x bare)\n",
              med("app", paint), med("static", paint), med("bare", paint), med("app", paint) / med("static", paint),
              med("app", paint) / med("bare", paint));
  std::printf("note list shown             %7.0f %9.0f %7s %10.2f %9s   (goal <= 1.5x static)\n", med("app", list),
              med("static", list), "-", med("app", list) / med("static", list), "-");
  for (const char* kind : {"ui", "web", "network", "other"}) {
    auto part = [kind](const Sample& s) {
      auto it = s.pss_mb.find(kind);
      return it == s.pss_mb.end() ? 0.0 : it->second;
    };
    std::printf("PSS %-7s                 %7.1f %9.1f %7.1f\n", kind, med("app", part), med("static", part),
                med("bare", part));
  }
  std::printf("PSS all processes           %7.1f %9.1f %7.1f %10.2f %9.2f   (goal <= 1.3x bare)\n", med("app", total),
              med("static", total), med("bare", total), med("app", total) / med("static", total),
              med("app", total) / med("bare", total));
  XCloseDisplay(d);
  return 0;
}
