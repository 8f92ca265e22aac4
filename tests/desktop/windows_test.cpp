/*
 * Tests the life of the application's windows: their remembered size, the pool of hidden standby
 * notepads, opening, recycling and closing, and ending the program once pages have saved. FakeHost
 * records what is asked of it in log, events, closes, delays and round_scopes, and a test decides
 * when pages become ready, timers fire and save rounds end. State such as the pool and the runtime
 * flags is looked up through the host, so a test that needs it must register it first.
 * Configuration goes through the real store into a temporary directory.
 */
#include "desktop/windows.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>

#include "../support/temp_dir.hpp"
#include "core/ids.hpp"
#include "desktop/labels.hpp"
#include "desktop/pool.hpp"
#include "desktop/runtime_state.hpp"
#include "fake_host.hpp"
#include "framework/application.hpp"
#include "services/notes/note_store.hpp"

namespace fs = std::filesystem;
using services::notes::AppConfig;
using test_support::FakeHost;

namespace {

// Google Test builds a new fixture for each test, so windows, managed state and stored
// configuration do not carry over from one test to the next. Within a test that loops over rows
// they do, unless the loop resets them.
class DesktopWindows : public ::testing::Test {
 public:
  // Points configuration and data at the temporary directory before the test body touches the
  // store. The final argument replaces values left by the test before.
  void SetUp() override {
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (tmp.path() / "config").c_str(), 1);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", (tmp.path() / "data").c_str(), 1);
  }

  // Loads, changes and saves, so that fields the callback does not mention keep their stored
  // values. A failed assertion here ends this helper but not the test that called it.
  void configure(const std::function<void(AppConfig&)>& change) {
    auto store = services::notes::default_store();
    ASSERT_TRUE(store.ok());
    auto config = store->load_config();
    ASSERT_TRUE(config.ok());
    change(*config);
    ASSERT_TRUE(store->save_config(*config).ok());
  }
  AppConfig stored() { return desktop::load_config().value(); }
  fs::path config_file() { return tmp.path() / "config" / "config.json"; }

  std::shared_ptr<desktop::NotepadPool> with_pool() {
    auto pool = std::make_shared<desktop::NotepadPool>();
    host.state().manage(pool);
    return pool;
  }
  // Two standby windows built and listening, as after start-up.
  std::vector<std::string> fill_pool(const desktop::NotepadPool& pool) {
    // A replenish asks for one window, and that window joins the pool only when its page is ready,
    // so both steps are repeated for each of the two places.
    for (int i = 0; i < 2; ++i) {
      desktop::replenish_notepad_pool(host);
      host.standby_pages_ready();
    }
    return pool.labels();
  }
  std::shared_ptr<desktop::RuntimeState> with_runtime() {
    auto runtime = std::make_shared<desktop::RuntimeState>();
    host.state().manage(runtime);
    return runtime;
  }
  // Indexing creates the window when the label is new and otherwise changes the existing one. The
  // default size equals the size of a new surface.
  void add_window(const std::string& label, bool visible = true, desktop::PhysicalSize size = {260, 260}) {
    auto& w = host.windows[label];
    w.visible = visible;
    w.size = size;
  }

  test_support::TempDir tmp;
  FakeHost host;
};

TEST_F(DesktopWindows, AConfigurationThatCannotBeLoadedIsNamedByItsFullPathAndStaysAsItWas) {
  struct Row {
    const char* dir;  // relative ones are taken from the working directory
    const char* content;
  };
  // The second row uses a relative directory, which is resolved from the working directory, so
  // that is moved into the temporary one and put back at the end.
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());
  for (const Row& row : {Row{"", R"({"locale": "en-US", 3: 1})"}, Row{"rel/config", ""}}) {
    SCOPED_TRACE(row.content);
    // An empty dir selects the fixture's own absolute configuration directory; a non-empty one is
    // kept relative on purpose.
    const fs::path dir = *row.dir ? fs::path(row.dir) : tmp.path() / "config";
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", dir.c_str(), 1);
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir / "config.json") << row.content;
    const auto plain = desktop::load_config();
    ASSERT_FALSE(plain.ok());

    const auto named = desktop::load_config_naming_file();
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().code, "json");
    // Joining an absolute path to tmp.path() yields that absolute path, so one expression gives
    // the full name for both rows. The rest of the message must be what the plain loader said.
    EXPECT_EQ(named.error().message, (tmp.path() / dir / "config.json").lexically_normal().string() + ": " + plain.error().message);
    std::ifstream in(dir / "config.json");
    // An unreadable file must be left byte for byte as it was, not replaced by defaults, so that
    // the user can still repair it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), row.content);
  }
  fs::current_path(cwd);
}

TEST(WindowBoundsReading, BothFormsAndBadShapes) {
  struct Row {
    const char* text;
    std::optional<desktop::WindowBounds> bounds;
    const char* error;
  };
  // Object fields may come in any order and unknown ones are skipped, while the array form needs
  // exactly four numbers. Columns count from one and point at the last character read: in the
  // duplicate row, column 37 is the closing quote of the second "x". The value 4294967296 is one
  // above the largest u32, and -2147483649 is one below the smallest i32.
  const Row rows[] = {
      {R"({"x":-10,"y":20,"width":300,"height":400})", desktop::WindowBounds{-10, 20, 300, 400}, ""},
      {R"({"height":4,"extra":[1,{"a":2}],"width":3,"y":2,"x":1})", desktop::WindowBounds{1, 2, 3, 4}, ""},
      {"[1,2,3,4]", desktop::WindowBounds{1, 2, 3, 4}, ""},
      {R"({"x":1,"y":2,"width":3,"height":4,"x":5})", std::nullopt, "duplicate field `x` at line 1 column 37"},
      {R"({"x":1,"y":2,"width":3})", std::nullopt, "missing field `height` at line 1 column 23"},
      {"[1,2,3]", std::nullopt, "invalid length 3, expected struct WindowBounds with 4 elements at line 1 column 7"},
      {"[1,2,3,4,5]", std::nullopt, "trailing characters at line 1 column 10"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct WindowBounds at line 1 column 1"},
      {R"({"x":1,"y":2,"width":4294967296,"height":4})", std::nullopt,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {R"({"x":-2147483649,"y":2,"width":3,"height":4})", std::nullopt,
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
      {R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt,
       "invalid type: string \"1\", expected i32 at line 1 column 8"},
  };
  for (const auto& row : rows) {
    core::strict_json::Reader reader(row.text);
    desktop::WindowBounds bounds;
    // The bounds are read first, and finish runs only if that worked; both must succeed for a text
    // to count as valid.
    const bool ok = desktop::read_window_bounds(reader, bounds) && reader.finish();
    if (row.bounds) {
      EXPECT_TRUE(ok) << row.text << ": " << reader.error().text();
      EXPECT_EQ(bounds, *row.bounds) << row.text;
    } else {
      ASSERT_FALSE(ok) << row.text;
      // Columns are part of the compared text, so a change in how far the reader gets before it
      // reports would show up here.
      EXPECT_EQ(reader.error().text(), row.error);
    }
  }
  // A JSON null is a success without bounds, which differs from a malformed value.
  EXPECT_EQ(desktop::window_bounds_from_json(nullptr).value(), std::nullopt);
}

TEST(RememberedDimension, RoundsHalvesAwayAndStaysInRange) {
  struct Row {
    double physical, scale;
    std::uint32_t logical;
  };
  // 601 physical pixels at scale 2 are 300.5 logical ones and become 301; 451 gives 225.5 and
  // becomes 226. A value such as 1e12 is held at the largest 32-bit number, and not-a-number
  // becomes 0 instead of reaching an integer conversion that is undefined for it.
  const Row rows[] = {
      {601, 2.0, 301}, {451, 2.0, 226}, {600, 2.0, 300}, {300, 1.0, 300}, {0, 1.0, 0},
      {0.4, 1.0, 0},   {1e12, 1.0, 4294967295u}, {std::nan(""), 1.0, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(desktop::remembered_dimension(row.physical, row.scale), row.logical) << row.physical << "/" << row.scale;
  }
}

TEST_F(DesktopWindows, NewSurfaceSizeFollowsLiveWindowsThenTheRememberedSize) {
  struct Row {
    const char* name;
    // Receives the fixture as an argument, since these lambdas capture nothing.
    std::function<void(DesktopWindows&)> arrange;
    double width, height;
  };
  // Live windows come first, then the remembered size, then 260 x 260, and the minimum of 220 is
  // applied to the result. The focused notepad of 300 x 200 therefore gives 300 x 220, and a tile
  // of 640 x 1000 at scale 2 gives 320 x 500. An unreadable size ends the search among live
  // windows, so the readable notepad-b is not used in the last row.
  const Row rows[] = {
      {"nothing open, nothing remembered", [](DesktopWindows&) {}, 260, 260},
      {"remembered, held to the minimum",
       [](DesktopWindows& t) { t.configure([](AppConfig& c) { c.surface_width = 200, c.surface_height = 500; }); },
       220, 500},
      {"remembering off ignores everything",
       [](DesktopWindows& t) {
         t.configure([](AppConfig& c) { c.remember_surface_size = false, c.surface_width = 400, c.surface_height = 400; });
         t.add_window("notepad-a", true, {500, 500});
       },
       260, 260},
      {"a focused notepad wins over the first visible one",
       [](DesktopWindows& t) {
         t.add_window("notepad-a", true, {400, 400});
         t.add_window("notepad-b", true, {300, 200});
         t.host.windows["notepad-b"].focused = true;
       },
       300, 220},
      {"the first visible surface when none has focus; hidden and main windows do not count",
       [](DesktopWindows& t) {
         t.add_window("main", true, {1180, 760});
         t.add_window("notepad-a", false, {900, 900});
         t.add_window("tile-b", true, {500, 300});
         t.add_window("tile-c", true, {600, 600});
       },
       500, 300},
      {"scale factor turns physical into logical pixels",
       [](DesktopWindows& t) {
         t.add_window("tile-a", true, {640, 1000});
         t.host.windows["tile-a"].scale = 2.0;
       },
       320, 500},
      {"an unreadable size drops the live search for the remembered size",
       [](DesktopWindows& t) {
         t.configure([](AppConfig& c) { c.surface_width = 333, c.surface_height = 444; });
         t.add_window("notepad-a", true, {500, 500});
         t.host.windows["notepad-a"].size_unreadable = true;
         t.add_window("notepad-b", true, {600, 600});
       },
       333, 444},
  };
  for (const auto& row : rows) {
    host.windows.clear();
    // Rows share one configuration file, so the size and the switch are reset first; otherwise the
    // 200 x 500 of one row would still be remembered in the next.
    configure([](AppConfig& c) {
      c.remember_surface_size = true;
      c.surface_width.reset();
      c.surface_height.reset();
    });
    row.arrange(*this);
    const desktop::SurfaceSpecs specs = desktop::saved_surface_specs(host);
    EXPECT_EQ(specs.width, row.width) << row.name;
    EXPECT_EQ(specs.height, row.height) << row.name;
    EXPECT_EQ(specs.min_width, 220) << row.name;
    EXPECT_EQ(specs.min_height, 220) << row.name;
  }
}

TEST_F(DesktopWindows, SurfaceSizeIsRememberedOnceAndOnlyWhenAsked) {
  add_window("notepad-a", true, {601, 451});
  // At scale 2 the 601 x 451 physical pixels are stored as 301 x 226 logical ones, with the halves
  // rounded up.
  host.windows["notepad-a"].scale = 2.0;
  desktop::save_surface_size(host, "notepad-a");
  EXPECT_EQ(stored().surface_width, 301u);
  EXPECT_EQ(stored().surface_height, 226u);

  // The same size again leaves the file as it is.
  struct stat before {}, after {};
  ASSERT_EQ(stat(config_file().c_str(), &before), 0);
  desktop::save_surface_size(host, "notepad-a");
  ASSERT_EQ(stat(config_file().c_str(), &after), 0);
  // An equal inode number means that the file was not replaced by a new one between the two calls.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // One zero side is enough to skip the save: the height is still 451, yet the stored size stays.
  host.windows["notepad-a"].size = {0, 451};  // a window with no size yet
  desktop::save_surface_size(host, "notepad-a");
  EXPECT_EQ(stored().surface_width, 301u);

  configure([](AppConfig& c) { c.remember_surface_size = false; });
  host.windows["notepad-a"].size = {800, 800};
  desktop::save_surface_size(host, "notepad-a");
  EXPECT_EQ(stored().surface_width, 301u);
}

// The pool holds two labels. A put beyond that returns false and leaves the pool as it was, so the
// caller still has to dispose of the window.
TEST(NotepadPool, LastInFirstOutUpToTwo) {
  desktop::NotepadPool pool;
  EXPECT_FALSE(pool.take().has_value());
  EXPECT_TRUE(pool.put("notepad-1"));
  EXPECT_TRUE(pool.put("notepad-2"));
  EXPECT_FALSE(pool.put("notepad-3"));
  EXPECT_EQ(pool.take(), "notepad-2");
  EXPECT_EQ(pool.take(), "notepad-1");
  EXPECT_FALSE(pool.take().has_value());
}

TEST_F(DesktopWindows, StandbyWindowsJoinThePoolOnceTheirPageListens) {
  auto pool = with_pool();
  desktop::replenish_notepad_pool(host);
  ASSERT_EQ(host.windows.size(), 1u);
  const auto& [label, standby] = *host.windows.begin();
  EXPECT_TRUE(desktop::is_notepad_label(label));
  // The "notepad-" prefix is eight characters long; what follows must be a UUID, so a standby does
  // not take the label of a note's own window.
  EXPECT_TRUE(core::is_uuid_text(label.substr(8)));
  // The standby flag in the address tells this page apart from that of a notepad opened directly,
  // whose address lacks it.
  EXPECT_EQ(standby.config.url, "index.html?view=notepad&standby=1");
  EXPECT_EQ(standby.config.title, "青简便签");
  EXPECT_FALSE(standby.config.visible);
  EXPECT_FALSE(standby.config.focus);
  EXPECT_FALSE(standby.config.decorations);
  EXPECT_TRUE(standby.config.transparent);
  EXPECT_TRUE(standby.config.always_on_top);
  EXPECT_TRUE(standby.config.skip_taskbar);
  EXPECT_EQ(standby.config.width, 260);
  EXPECT_EQ(standby.config.min_height, 220);
  // Being built is not enough: a window handed out before its page listens could miss the event
  // that activates it.
  EXPECT_TRUE(pool->labels().empty()) << "its page is not ready yet";

  desktop::replenish_notepad_pool(host);
  host.standby_pages_ready();
  EXPECT_EQ(pool->labels().size(), 2u);

  // Full: a third request builds nothing.
  desktop::replenish_notepad_pool(host);
  EXPECT_EQ(host.windows.size(), 2u);
  EXPECT_TRUE(host.closes.empty());
}

TEST_F(DesktopWindows, AStandbyWindowPaintsOnceUnseenAsItJoinsThePoolAndASurplusOneNever) {
  auto pool = with_pool();
  desktop::replenish_notepad_pool(host);
  // Copied, since the label is needed after the window map has changed.
  const std::string label = host.windows.begin()->first;
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "paint-unseen " + label), 0) << "its page is not there yet";
  host.standby_pages_ready();
  // Becoming ready triggers a single paint while the window is still hidden.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "paint-unseen " + label), 1);

  // Handed out and recycled, it has been on the screen: no second paint.
  ASSERT_TRUE(desktop::open_notepad_window_now(host, std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(desktop::recycle_notepad_window(host, label).ok());
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "paint-unseen " + label), 1);

  // The pool holds one label here, so a second window is built. Putting notepad-y in takes the
  // last place before that window's page is ready, which makes it surplus.
  desktop::replenish_notepad_pool(host);
  ASSERT_TRUE(pool->put("notepad-y"));
  host.standby_pages_ready();
  EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(), [](const std::string& l) { return l.rfind("paint-unseen", 0) == 0; }), 1)
      << "a surplus window is destroyed unpainted";
}

TEST_F(DesktopWindows, AStandbyWindowBuiltForAPoolThatFilledMeanwhileGoesWithoutTouchingTheSize) {
  configure([](AppConfig& c) { c.surface_width = 400, c.surface_height = 300; });
  auto pool = with_pool();
  desktop::replenish_notepad_pool(host);
  const std::string surplus = host.windows.begin()->first;
  // These labels have no windows behind them; they serve to fill both places while the standby is
  // still loading.
  ASSERT_TRUE(pool->put("notepad-x"));
  ASSERT_TRUE(pool->put("notepad-y"));
  host.standby_pages_ready();
  // The surplus window is destroyed directly. The stored 400 x 300 must survive, and a close
  // request would go through the code that remembers sizes.
  EXPECT_EQ(host.log.back(), "destroy " + surplus);
  EXPECT_TRUE(host.closes.empty()) << "a close request would save its 260 x 260";
  EXPECT_EQ(stored().surface_width, 400u);
  EXPECT_EQ(pool->labels(), (std::vector<std::string>{"notepad-x", "notepad-y"}));
}

// No pool has been registered with the host, and the call has to cope with that by doing nothing.
TEST_F(DesktopWindows, ReplenishingWithoutAPoolBuildsNothing) {
  desktop::replenish_notepad_pool(host);
  EXPECT_TRUE(host.windows.empty());
}

TEST_F(DesktopWindows, EmptyNotepadsComeFromThePoolNewestFirstThenAreBuilt) {
  auto pool = with_pool();
  auto runtime = with_runtime();
  const auto standby = fill_pool(*pool);
  ASSERT_EQ(standby.size(), 2u);
  // The standby windows were built before this change, so their titles are in the old language and
  // the hand-out has to set them again.
  configure([](AppConfig& c) { c.locale = "en-US"; });
  // Gives the runtime a hidden set, so that the check further down can see the hand-out drop it.
  runtime->store_hidden_window_labels({"main"});
  host.log.clear();

  auto first = desktop::open_notepad_window_now(host, std::nullopt, desktop::WindowBounds{5, 6, 300, 320});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, standby[1]);
  // The standard size is applied first because a recycled window may have another one, and the
  // requested bounds then override it. Showing comes after moving and sizing, so the window does
  // not appear in its old place and jump.
  EXPECT_EQ(host.log, (std::vector<std::string>{"title " + *first, "logical-size " + *first + " 260x260",
                                                "move " + *first + " 5,6", "size " + *first + " 300x320",
                                                "show " + *first, "focus " + *first}));
  EXPECT_EQ(host.windows[*first].title, "Tamsel Quirepad Quick Note");
  EXPECT_EQ(host.events, std::vector<std::string>{"notepad:activate \"" + *first + "\""});
  EXPECT_TRUE(host.delays.empty()) << "one standby is left: building a page would hold every window";
  EXPECT_FALSE(runtime->windows_hidden.load()) << "bringing a window forward gives up the hidden set";

  EXPECT_EQ(desktop::open_notepad_window_now(host, std::nullopt, std::nullopt).value(), standby[0]);
  // The replacement is only scheduled here, with a delay of 100, so building it does not hold up
  // the window being opened.
  EXPECT_EQ(host.delays, std::vector<long long>{100}) << "none left: one is built for the next quick note";

  // Pool empty: a new pad, built hidden; its page shows itself.
  host.log.clear();
  auto third = desktop::open_notepad_window_now(host, std::nullopt, std::nullopt);
  ASSERT_TRUE(third.ok());
  EXPECT_NE(*third, standby[0]);
  // The log holds the build and nothing else: no show or focus follows.
  EXPECT_EQ(host.log, std::vector<std::string>{"build " + *third});
  const auto& built = host.windows[*third].config;
  EXPECT_EQ(built.url, "index.html?view=notepad");
  EXPECT_FALSE(built.visible);
  EXPECT_TRUE(built.focus);
  EXPECT_TRUE(built.always_on_top);
  EXPECT_TRUE(built.skip_taskbar);
  EXPECT_FALSE(built.decorations);

  // The replenish the emptying hand-out asked for leaves one standby.
  host.fire_timers();
  host.standby_pages_ready();
  EXPECT_EQ(pool->labels().size(), 1u);
}

TEST_F(DesktopWindows, QuickNotesOpenedAndClosedInTurnBuildNoPage) {
  auto pool = with_pool();
  const auto standby = fill_pool(*pool);
  ASSERT_EQ(standby.size(), 2u);
  host.log.clear();

  // Taking a pad leaves one standby in the pool, so no replacement is scheduled. Recycling puts
  // the pad back on top, and last in, first out hands out standby[1] again in the next round.
  for (int round = 0; round < 3; ++round) {
    auto pad = desktop::open_notepad_window_now(host, std::nullopt, std::nullopt);
    ASSERT_TRUE(pad.ok());
    EXPECT_EQ(*pad, standby[1]) << "round " << round;
    host.fire_timers();
    host.standby_pages_ready();
    ASSERT_TRUE(desktop::recycle_notepad_window(host, *pad).ok());
  }
  // Searching backwards from position 0 finds the text only at the very start, so a result of 0
  // would mean a line that begins with "build ".
  for (const auto& line : host.log) EXPECT_NE(line.rfind("build ", 0), 0u) << line;
  EXPECT_EQ(pool->labels(), standby);
}

TEST_F(DesktopWindows, AHandOutThatPartlyFailsStillShowsThePad) {
  auto pool = with_pool();
  add_window("notepad-p", false);
  pool->put("notepad-p");
  // The failing names match the words in the host's log. A wrong title or size is a smaller harm
  // than a quick note that does not appear, so the hand-out goes on to show the window and send
  // its event.
  host.failing = {"title", "logical-size"};
  EXPECT_EQ(desktop::open_notepad_window_now(host, std::nullopt, std::nullopt).value(), "notepad-p");
  EXPECT_TRUE(host.windows["notepad-p"].visible);
  EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(DesktopWindows, APooledLabelWhoseWindowWentIsDiscarded) {
  auto pool = with_pool();
  // A label can outlive its window. The hand-out must notice that, drop the label and build a new
  // notepad instead of returning a name that leads nowhere.
  pool->put("notepad-gone");
  auto label = desktop::open_notepad_window_now(host, std::nullopt, std::nullopt);
  ASSERT_TRUE(label.ok());
  EXPECT_NE(*label, "notepad-gone");
  EXPECT_TRUE(pool->labels().empty());
  EXPECT_EQ(host.log, std::vector<std::string>{"build " + *label});
}

TEST_F(DesktopWindows, ANotesNotepadIsOpenedOnceAndReshown) {
  auto first = desktop::open_notepad_window_now(host, "a b", std::nullopt);
  ASSERT_TRUE(first.ok());
  // The label is derived from the note's id, so a second request for the same note finds the
  // window already open.
  EXPECT_EQ(*first, "notepad-" + desktop::note_label_part("a b"));
  // The id is escaped for the address: the space in "a b" becomes %20.
  EXPECT_EQ(host.windows[*first].config.url, "index.html?view=notepad&noteId=a%20b");
  host.windows[*first].minimized = true;
  host.log.clear();
  EXPECT_EQ(desktop::open_notepad_window_now(host, "a b", std::nullopt).value(), *first);
  // Showing an existing window again sets its title and shadow and restores it from the minimised
  // state before show and focus. No build line appears, since the window is reused.
  EXPECT_EQ(host.log, (std::vector<std::string>{"title " + *first, "shadow " + *first, "unminimize " + *first,
                                                "show " + *first, "focus " + *first}));
  EXPECT_EQ(host.windows.size(), 1u);
}

TEST_F(DesktopWindows, TileToggleOpensThenClosesTheNotesTile) {
  configure([](AppConfig& c) { c.locale = "zh-HK"; });
  auto opened = desktop::toggle_tile_window_now(host, "n 1", std::nullopt);
  ASSERT_TRUE(opened.ok());
  // The result tells what the toggle did: true for a tile that was opened, false for one that was
  // closed.
  EXPECT_TRUE(*opened);
  const std::string label = "tile-" + desktop::note_label_part("n 1");
  ASSERT_TRUE(host.windows.count(label));
  EXPECT_EQ(host.windows[label].config.url, "index.html?view=tile&noteId=n%201");
  EXPECT_EQ(host.windows[label].config.title, "青簡磁貼");
  EXPECT_TRUE(host.windows[label].config.always_on_top);

  auto closed = desktop::toggle_tile_window_now(host, "n 1", std::nullopt);
  ASSERT_TRUE(closed.ok());
  EXPECT_FALSE(*closed);
  // The tile is asked to close instead of being destroyed, so its close still passes through the
  // window's event handling.
  EXPECT_EQ(host.closes, std::vector<std::string>{label});

  // The tile is still present in the fake after the recorded close, so this call tries to close it
  // again and must hand on the failure.
  host.failing = {"close"};
  EXPECT_FALSE(desktop::toggle_tile_window_now(host, "n 1", std::nullopt).ok());
}

TEST_F(DesktopWindows, RecyclingKeepsNotepadsWhileThePoolHasRoom) {
  struct Row {
    const char* name;
    std::vector<std::string> pooled;
    bool has_pool, window, hide_fails;
    bool ok;
    std::vector<std::string> log;
  };
  // Hiding comes first in each row that has a window, so the pad leaves the screen at once
  // whatever follows. Without room or without a pool it is then destroyed. A failed hide stops
  // everything: the window is still on the screen, and pooling it would let it be handed out while
  // in use.
  const Row rows[] = {
      // Its page let go of the note, for the web process to collect once the app is left alone.
      {"room: hidden and kept", {}, true, true, false, true, {"hide notepad-r", "let-go notepad-r"}},
      {"full: hidden, then gone", {"notepad-1", "notepad-2"}, true, true, false, true,
       {"hide notepad-r", "destroy notepad-r"}},
      {"no pool: gone", {}, false, true, false, true, {"hide notepad-r", "destroy notepad-r"}},
      {"no such window: nothing", {}, true, false, false, true, {}},
      {"hiding fails: neither kept nor closed", {}, true, true, true, false, {"hide notepad-r"}},
  };
  for (const auto& row : rows) {
    // Each row gets its own host, because pool, log and failures would otherwise leak into the
    // next one.
    FakeHost fresh;
    std::shared_ptr<desktop::NotepadPool> pool;
    if (row.has_pool) {
      pool = std::make_shared<desktop::NotepadPool>();
      for (const auto& l : row.pooled) pool->put(l);
      fresh.state().manage(pool);
    }
    if (row.window) fresh.windows["notepad-r"].visible = true;
    if (row.hide_fails) fresh.failing = {"hide"};
    auto r = desktop::recycle_notepad_window(fresh, "notepad-r");
    EXPECT_EQ(r.ok(), row.ok) << row.name;
    EXPECT_EQ(fresh.log, row.log) << row.name;
    // The pool holds the pad if it has more labels than the row put in.
    const bool kept = pool && pool->labels().size() > row.pooled.size();
    // The expected value comes from the row itself: recycling worked, there was a window, and the
    // log shows no destroy.
    EXPECT_EQ(kept, row.ok && row.window && std::count(row.log.begin(), row.log.end(), "destroy notepad-r") == 0)
        << row.name;
  }
}

TEST_F(DesktopWindows, RecyclingRefusesWhatIsNoNotepad) {
  with_pool();
  add_window("tile-a");
  add_window("main");
  // The bare word "notepad" is refused too, since a notepad label needs the dash and something
  // after it.
  for (const char* label : {"tile-a", "main", "notepad", ""}) {
    auto r = desktop::recycle_notepad_window(host, label);
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.error().code, "invalidPayload");
  }
  // The refusal comes before any host call, so a tile or the main window is not hidden by mistake.
  EXPECT_TRUE(host.log.empty());
}

TEST_F(DesktopWindows, MainWindowCloseHidesToTrayOrEndsAfterTheSaveRound) {
  struct Row {
    const char* name;
    std::optional<bool> close_to_tray;  // none: the configuration is unreadable
    bool quitting;
    bool prevented;
    std::optional<int> exit;
    bool hidden;
  };
  // The close is prevented in the first three rows because the window is either hidden instead or
  // has to wait for the pages to save. Once quitting is set, the event must pass, or the
  // application's own shutdown would be stopped by its handler.
  const Row rows[] = {
      {"close to tray", true, false, true, std::nullopt, true},
      {"no close to tray", false, false, true, 0, false},
      {"unreadable configuration counts as close to tray", std::nullopt, false, true, std::nullopt, true},
      {"while quitting the close goes through", false, true, false, std::nullopt, false},
  };
  for (const auto& row : rows) {
    FakeHost fresh;
    auto runtime = std::make_shared<desktop::RuntimeState>();
    runtime->quitting = row.quitting;
    fresh.state().manage(runtime);
    fresh.windows["main"].visible = true;
    if (row.close_to_tray) {
      configure([&](AppConfig& c) { c.close_to_tray = *row.close_to_tray; });
    } else {
      fs::create_directories(config_file().parent_path());
      // Broken JSON makes the load fail. The window then goes to the tray, so an unreadable file
      // does not end the application.
      std::ofstream(config_file()) << "{ not json";
    }
    bool prevent = false;
    desktop::handle_window_event(fresh, "main", desktop::WindowEventKind::CloseRequested, prevent);
    EXPECT_EQ(prevent, row.prevented) << row.name;
    EXPECT_EQ(fresh.exit_code, row.exit) << row.name;
    EXPECT_EQ(!fresh.windows["main"].visible, row.hidden) << row.name;
    // Quitting is set only if the application really ends; hiding to the tray must leave it false,
    // or the next close would go straight through.
    EXPECT_EQ(runtime->quitting.load(), row.quitting || row.exit.has_value()) << row.name;
    // The broken file from one row would make configure fail in the next, so each row starts
    // without one.
    fs::remove(config_file());
  }
}

TEST_F(DesktopWindows, EndingWaitsForTheRegisteredSaveRound) {
  configure([](AppConfig& c) { c.close_to_tray = false; });
  auto runtime = with_runtime();
  // Keeps the round open until finish_round, which makes the state between the close and the end
  // visible to the checks.
  host.hold_save_round = true;
  bool prevent = false;
  desktop::handle_window_event(host, "main", desktop::WindowEventKind::CloseRequested, prevent);
  EXPECT_TRUE(prevent);
  EXPECT_FALSE(host.exit_code.has_value());
  // Still false while pages are saving, since a failed save can yet cancel the ending.
  EXPECT_FALSE(runtime->quitting.load());
  ASSERT_EQ(host.rounds.size(), 1u);
  host.finish_round();
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_TRUE(runtime->quitting.load());
}

// Copies the shape of an error from a round in which one page reported a failure. The windowLabel
// detail matters most: it tells the handler which window to bring forward.
core::AppError save_failed(const std::string& label) {
  core::AppError error("saveRoundFailed", "窗口 " + label + " 未能保存：磁盘只读");
  error.details["requestId"] = "r1";
  error.details["windowLabel"] = label;
  error.details["reason"] = "磁盘只读";
  return error;
}

// The other way a round can fail: pages that did not answer in time, named in pendingLabels. The
// tests below rely on this being treated differently from a reported failure.
core::AppError save_timed_out() {
  core::AppError error("saveRoundTimedOut", "等待窗口保存未保存内容超时：main");
  error.details["requestId"] = "r1";
  error.details["pendingLabels"] = "main";
  return error;
}

TEST_F(DesktopWindows, AMainCloseCancelledByAFailedSaveBringsTheFailingWindowForward) {
  configure([](AppConfig& c) { c.close_to_tray = false; });
  auto runtime = with_runtime();
  add_window("main", true);
  add_window("notepad-1", false);
  host.windows["notepad-1"].minimized = true;
  // With round_outcome set, the round ends with this result without waiting for finish_round.
  host.round_outcome = save_failed("notepad-1");
  bool prevent = false;
  desktop::handle_window_event(host, "main", desktop::WindowEventKind::PageCloseRequested, prevent);
  EXPECT_TRUE(prevent);
  EXPECT_FALSE(host.exit_code.has_value());
  EXPECT_FALSE(runtime->quitting.load());
  // The failing window was hidden and minimised. It must be restored and focused, or the user
  // would see the main window refuse to close without learning why.
  EXPECT_TRUE(host.windows["notepad-1"].visible);
  EXPECT_FALSE(host.windows["notepad-1"].minimized);
  EXPECT_TRUE(host.windows["notepad-1"].focused);
  // Its page alone hears why, with what the round was for.
  ASSERT_EQ(host.events.size(), 1u);
  // A prefix check: the event must be addressed to notepad-1. The JSON payload begins at the first
  // brace.
  EXPECT_EQ(host.events[0].rfind("notepad-1: save-round-failed ", 0), 0u) << host.events[0];
  const auto told = nlohmann::json::parse(host.events[0].substr(host.events[0].find('{')));
  EXPECT_EQ(told["code"], "saveRoundFailed");
  EXPECT_EQ(told["details"]["round"], "quit");
  EXPECT_EQ(told["details"]["reason"], "磁盘只读");

  // Pages that never answer do not hold the application.
  host.round_outcome = save_timed_out();
  // A timeout lets the quit go on with status 0, whereas the reported failure above cancelled it.
  desktop::handle_window_event(host, "main", desktop::WindowEventKind::CloseRequested, prevent);
  EXPECT_EQ(host.exit_code, 0);
}

TEST_F(DesktopWindows, AQuitSignalEndsAfterTheRoundAndASecondOneAtOnce) {
  struct Row {
    const char* name;
    // One entry per signal. An entry with a status finishes the round straight after its signal;
    // an empty one leaves the round open when the next signal arrives.
    std::vector<std::optional<core::Status>> rounds;  // per signal: how its round ends, none: still waiting
    std::optional<int> exit;
    bool quitting;
  };
  // A saved round exits with 0 and a timed-out one with 128 plus the signal number, which is 143
  // for SIGTERM where that is 15. A second signal during an open round ends at once without
  // setting quitting. After a failed round the next signal starts afresh, so the last row is still
  // waiting and has no exit status.
  const Row rows[] = {
      {"saved: the normal exit", {core::Status{}}, 0, true},
      {"pages silent: ended, but not as a clean exit", {core::Status{save_timed_out()}}, 128 + SIGTERM, true},
      {"a page cannot save: the application runs on", {core::Status{save_failed("main")}}, std::nullopt, false},
      {"a second signal while the round waits", {std::nullopt, std::nullopt}, 128 + SIGTERM, false},
      {"a signal after a round that failed starts a new one",
       {core::Status{save_failed("main")}, std::nullopt},
       std::nullopt,
       false},
  };
  for (const auto& row : rows) {
    FakeHost fresh;
    auto runtime = std::make_shared<desktop::RuntimeState>();
    fresh.state().manage(runtime);
    fresh.windows["main"].visible = true;
    fresh.hold_save_round = true;
    for (const auto& outcome : row.rounds) {
      desktop::end_on_signal(fresh, SIGTERM);
      if (outcome) fresh.finish_round(*outcome);
    }
    EXPECT_EQ(fresh.exit_code, row.exit) << row.name;
    EXPECT_EQ(runtime->quitting.load(), row.quitting) << row.name;
  }
}

TEST_F(DesktopWindows, AQuitSignalWhileTheStartFailureIsShownEndsAtOnceWithItsStatus) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    FakeHost fresh;
    auto runtime = std::make_shared<desktop::RuntimeState>();
    fresh.state().manage(runtime);
    runtime->start_failed.store(true);
    // If a round were started it would stay open and no exit status would be set, so a status here
    // shows that the signal did not wait for one.
    fresh.hold_save_round = true;
    desktop::end_on_signal(fresh, signal);
    EXPECT_EQ(fresh.exit_code, framework::kSetupFailedStatus) << signal;
    EXPECT_TRUE(fresh.round_scopes.empty()) << signal;
  }
}

TEST_F(DesktopWindows, ASurfaceClosedFromOutsideItsPageIsClosedByThatPage) {
  struct Row {
    const char* name;
    desktop::WindowEventKind kind;
    // Decides who handles the close. A listening page is asked to save and close; without a
    // listener nobody would answer, so the event is let through.
    bool page_listens;
    std::optional<core::Status> outcome;  // none: the round is still running
    bool prevented, window_kept, focused;
  };
  // A reported failure keeps the window, since closing it would lose text. Silence does not, or a
  // hung page could not be closed. The page's own request passes at once, because asking the page
  // again would lead back to the same request.
  const Row rows[] = {
      {"the page could not save: the window stays, focused", desktop::WindowEventKind::CloseRequested, true,
       core::Status{save_failed("notepad-a")}, true, true, true},
      {"the page never answered: the close goes ahead", desktop::WindowEventKind::CloseRequested, true,
       core::Status{save_timed_out()}, true, false, false},
      {"still waiting for the page", desktop::WindowEventKind::CloseRequested, true, std::nullopt, true, true, false},
      {"a page that does not listen yet", desktop::WindowEventKind::CloseRequested, false, std::nullopt, false, true,
       false},
      {"the page's own close goes through", desktop::WindowEventKind::PageCloseRequested, true, std::nullopt, false,
       true, false},
  };
  for (const auto& row : rows) {
    FakeHost fresh;
    auto runtime = std::make_shared<desktop::RuntimeState>();
    fresh.state().manage(runtime);
    fresh.windows["notepad-a"].visible = true;
    fresh.windows["notepad-a"].size = {333, 300};
    // Registers the listener that the close handler looks for; leaving it out is what makes the
    // fourth row pass through.
    if (row.page_listens) fresh.listen("notepad-a", desktop::kSurfaceCloseEvent);
    fresh.hold_save_round = true;
    bool prevent = false;
    desktop::handle_window_event(fresh, "notepad-a", row.kind, prevent);
    EXPECT_EQ(prevent, row.prevented) << row.name;
    if (row.outcome) fresh.finish_round(*row.outcome);
    EXPECT_EQ(fresh.has_window("notepad-a"), row.window_kept) << row.name;
    if (row.window_kept) {
      EXPECT_EQ(fresh.windows["notepad-a"].focused, row.focused) << row.name;
    }
    // The window that stays says why: its close did not happen.
    const bool told = fresh.events.size() == 1 && fresh.events[0].rfind("notepad-a: save-round-failed ", 0) == 0 &&
                      fresh.events[0].find(R"("round":"closeWindow")") != std::string::npos;
    EXPECT_EQ(told, row.focused) << row.name;
    // The size is remembered when the window goes, not while its page decides.
    const bool goes = !row.prevented || !row.window_kept;
    // An event that is let through stores the width of 333 at once, although the fake still has
    // the window. A prevented one stores it only when the round's end removes the window.
    EXPECT_EQ(stored().surface_width == 333u, goes) << row.name;
    // The recorded scope names the window and the event, so the round is known to involve this
    // page alone. A close that was let through starts no round.
    EXPECT_EQ(fresh.round_scopes, row.prevented ? std::vector<std::string>{"notepad-a surface://close-requested"}
                                                : std::vector<std::string>{})
        << row.name;
    // Rows share the configuration, so the 333 of one row must be cleared before the next checks
    // whether it was stored.
    configure([](AppConfig& c) { c.surface_width.reset(), c.surface_height.reset(); });
  }
}

// A quick note on the screen with a pool of its own, whose window
// manager's close is with its page, still unanswered.
void close_quick_note_from_outside(FakeHost& fresh) {
  fresh.state().manage(std::make_shared<desktop::RuntimeState>());
  fresh.state().manage(std::make_shared<desktop::NotepadPool>());
  fresh.windows["notepad-a"].visible = true;
  fresh.listen("notepad-a", "notepad:activate");
  fresh.listen("notepad-a", desktop::kSurfaceCloseEvent);
  // Leaves the close unanswered on return, so the caller chooses what happens to the window before
  // the round ends.
  fresh.hold_save_round = true;
  bool prevent = false;
  desktop::handle_window_event(fresh, "notepad-a", desktop::WindowEventKind::CloseRequested, prevent);
  ASSERT_TRUE(prevent);
}

// A round for one window also ends when its page stops listening, as a
// page does whose web process was lost and which is loading again.
TEST_F(DesktopWindows, AQuickNoteWhoseCloseRoundEndsWithoutItsPageClosingItStillGoes) {
  struct Row {
    const char* name;
    bool page_pools, handed_out_again;
    bool window_kept, visible;
  };
  // The round itself succeeds in every row, so the outcome depends on the window's state at that
  // moment. A pooled window stays hidden, one handed out again stays visible, and one that its
  // page neither pooled nor closed is removed so that it does not linger.
  const Row rows[] = {
      {"the page handed its window back to the pool", true, false, true, false},
      {"the page was lost and loaded again before it answered", false, false, false, false},
      {"handed out again as a new quick note before the round ended", true, true, true, true},
  };
  for (const auto& row : rows) {
    FakeHost fresh;
    close_quick_note_from_outside(fresh);
    if (row.page_pools) ASSERT_TRUE(desktop::recycle_notepad_window(fresh, "notepad-a").ok()) << row.name;
    if (row.handed_out_again) {
      ASSERT_EQ(desktop::open_notepad_window_now(fresh, std::nullopt, std::nullopt).value(), "notepad-a") << row.name;
    }
    // Without an argument the round ends as a success.
    fresh.finish_round();
    EXPECT_EQ(fresh.has_window("notepad-a"), row.window_kept) << row.name;
    if (row.window_kept) {
      EXPECT_EQ(fresh.windows["notepad-a"].visible, row.visible) << row.name;
    }
  }
}

TEST_F(DesktopWindows, ASecondCloseWhileThePageClosesAsksItOnce) {
  auto runtime = with_runtime();
  add_window("tile-a", true);
  host.listen("tile-a", desktop::kSurfaceCloseEvent);
  host.hold_save_round = true;
  bool prevent = false;
  desktop::handle_window_event(host, "tile-a", desktop::WindowEventKind::CloseRequested, prevent);
  desktop::handle_window_event(host, "tile-a", desktop::WindowEventKind::CloseRequested, prevent);
  // The second close arrives while the first round is open and must join it, or the page would be
  // asked twice for one closing.
  EXPECT_EQ(host.rounds.size(), 1u);
  host.finish_round(save_failed("tile-a"));
  // Once the page has answered, the next close asks it again.
  desktop::handle_window_event(host, "tile-a", desktop::WindowEventKind::CloseRequested, prevent);
  // rounds holds those still open, while round_scopes keeps a record of every one started: one is
  // waiting here and two were begun.
  EXPECT_EQ(host.rounds.size(), 1u);
  EXPECT_EQ(host.round_scopes.size(), 2u);
}

// The window manager's close of a quick note comes back to its window
// through the pool; its page answers that close only once the window is
// pooled, and a pad handed out before that answer is a new quick note whose
// own close must still reach its page.
TEST_F(DesktopWindows, AQuickNoteHandedOutAgainBeforeItsPageAnsweredItsCloseIsAskedOnItsNextClose) {
  auto runtime = with_runtime();
  auto pool = with_pool();
  add_window("notepad-a", true);
  host.listen("notepad-a", "notepad:activate");
  host.listen("notepad-a", desktop::kSurfaceCloseEvent);
  host.hold_save_round = true;
  bool prevent = false;
  desktop::handle_window_event(host, "notepad-a", desktop::WindowEventKind::CloseRequested, prevent);
  ASSERT_TRUE(desktop::recycle_notepad_window(host, "notepad-a").ok());
  // The pool returns the same window, so the label alone no longer tells whether the open round
  // belongs to the old quick note or the new one.
  ASSERT_EQ(desktop::open_notepad_window_now(host, std::nullopt, std::nullopt).value(), "notepad-a");

  desktop::handle_window_event(host, "notepad-a", desktop::WindowEventKind::CloseRequested, prevent);
  EXPECT_TRUE(prevent);
  // Two equal scopes prove that the open round of the first close did not swallow the second.
  EXPECT_EQ(host.round_scopes, std::vector<std::string>(2, "notepad-a surface://close-requested"));
  // The first close's answer comes late, while the new quick note is on
  // the screen; the second one's after its page pooled the window again.
  host.finish_round();
  EXPECT_TRUE(host.has_window("notepad-a")) << "the new quick note stays";
  ASSERT_TRUE(desktop::recycle_notepad_window(host, "notepad-a").ok());
  // Here the window has been pooled again, so the answer to the second close leaves it in place
  // for later use.
  host.finish_round();
  EXPECT_TRUE(host.has_window("notepad-a")) << "the page closes its own window";
}

// A page can pool its window and then stop before it answers the close
// (its process stopped or hung): the wait for that answer runs out while
// the pool may have handed the window out again as a new quick note.
TEST_F(DesktopWindows, AQuickNoteHandedOutAgainIsNotClosedWhenTheCloseThatPooledItRunsOutOfTime) {
  struct Row {
    const char* name;
    bool handed_out_again, closed_again;
    bool kept_after_first, kept_after_second;
  };
  // A timeout removes the window if it belongs to the use that was closed, even when it is already
  // pooled, since its page no longer responds. After a new hand-out the old timeout has no effect
  // on it. In the last row the first timeout leaves the window alone and the second, from the new
  // close, removes it.
  const Row rows[] = {
      {"pooled, never handed out: the silent page's window goes", false, false, false, false},
      {"handed out again: the new quick note stays", true, false, true, true},
      {"handed out and closed again: the new close decides", true, true, true, false},
  };
  for (const auto& row : rows) {
    FakeHost fresh;
    close_quick_note_from_outside(fresh);
    ASSERT_TRUE(desktop::recycle_notepad_window(fresh, "notepad-a").ok()) << row.name;
    if (row.handed_out_again) {
      ASSERT_EQ(desktop::open_notepad_window_now(fresh, std::nullopt, std::nullopt).value(), "notepad-a") << row.name;
    }
    if (row.closed_again) {
      bool prevent = false;
      desktop::handle_window_event(fresh, "notepad-a", desktop::WindowEventKind::CloseRequested, prevent);
      // Both closes must have a round of their own at this point; with a shared one, the old
      // timeout would decide about the new quick note.
      ASSERT_EQ(fresh.rounds.size(), 2u) << row.name;
    }
    fresh.finish_round(save_timed_out());
    EXPECT_EQ(fresh.has_window("notepad-a"), row.kept_after_first) << row.name;
    if (row.kept_after_first) {
      EXPECT_TRUE(fresh.windows["notepad-a"].visible) << row.name;
    }
    // The new quick note's own close, its page as silent, still goes.
    if (!fresh.rounds.empty()) fresh.finish_round(save_timed_out());
    EXPECT_EQ(fresh.has_window("notepad-a"), row.kept_after_second) << row.name;
  }
}

TEST_F(DesktopWindows, SurfaceEventsSaveSizesAndAnnounceGoneTiles) {
  add_window("notepad-a", true, {310, 330});
  bool prevent = false;
  // No page listens here, so the close is let through at once and the size is stored on the way.
  desktop::handle_window_event(host, "notepad-a", desktop::WindowEventKind::CloseRequested, prevent);
  EXPECT_FALSE(prevent);
  EXPECT_EQ(stored().surface_width, 310u);

  desktop::handle_window_event(host, "tile-n-1", desktop::WindowEventKind::Destroyed, prevent);
  desktop::handle_window_event(host, "notepad-a", desktop::WindowEventKind::Destroyed, prevent);
  desktop::handle_window_event(host, "tile-", desktop::WindowEventKind::Other, prevent);
  // The payload is the label without its "tile-" prefix. The destroyed notepad and the unrelated
  // event on the bare "tile-" label announce nothing.
  EXPECT_EQ(host.events, std::vector<std::string>{"tile-window-closed \"n-1\""});
  EXPECT_FALSE(prevent);
}

TEST_F(DesktopWindows, BringingAWindowForwardClosesWhatTheVisibilityShortcutHid) {
  auto runtime = with_runtime();
  for (const char* l : {"main", "notepad-1", "tile-a"}) add_window(l, false);
  host.windows["tile-a"].size = {280, 290};
  // The set may name windows that have gone meanwhile, such as notepad-gone; such labels must be
  // skipped without an error.
  runtime->store_hidden_window_labels({"main", "notepad-1", "tile-a", "notepad-gone", "other"});
  desktop::clear_hidden_window_state(host);
  // Their pages have saved in the round: the windows go without asking
  // them again, and their sizes are remembered as on any close.
  EXPECT_EQ(host.window_labels(), std::vector<std::string>{"main"});
  EXPECT_TRUE(host.closes.empty());
  EXPECT_EQ(stored().surface_width, 280u);
  desktop::clear_hidden_window_state(host);
  // The first call used up the hidden set, so the second finds nothing to close and starts no
  // further round.
  EXPECT_EQ(host.round_scopes.size(), 1u);
}

TEST_F(DesktopWindows, HiddenWindowsCloseOnlyOnceThePagesHaveSaved) {
  auto runtime = with_runtime();
  add_window("notepad-1", false);
  runtime->store_hidden_window_labels({"notepad-1"});
  // Without holding the round, the save and the removal would fall into one call and their order
  // could not be seen.
  host.hold_save_round = true;
  desktop::clear_hidden_window_state(host);
  EXPECT_TRUE(host.has_window("notepad-1"));
  EXPECT_FALSE(runtime->windows_hidden);  // the hidden set is given up at once
  host.finish_round();
  EXPECT_FALSE(host.has_window("notepad-1"));
}

TEST_F(DesktopWindows, HiddenWindowsWhosePageCannotSaveAreShownAgain) {
  auto runtime = with_runtime();
  for (const char* l : {"main", "notepad-1", "tile-a"}) add_window(l, false);
  runtime->store_hidden_window_labels({"main", "notepad-1", "tile-a"});
  // A single failing page is enough to call off the closing for the whole set. Otherwise the
  // others would vanish while the user deals with the error.
  host.round_outcome = save_failed("tile-a");
  desktop::clear_hidden_window_state(host);
  for (const char* l : {"main", "notepad-1", "tile-a"}) {
    ASSERT_TRUE(host.has_window(l)) << l;
    // Since the hidden set has been given up, the visibility shortcut could not bring these
    // windows back, so they have to be shown here.
    EXPECT_TRUE(host.windows[l].visible) << l;
  }
  EXPECT_TRUE(host.windows["tile-a"].focused) << "the failing page shows its error";
}

TEST_F(DesktopWindows, MainWindowIsShownOrRebuiltInTheConfiguredLanguage) {
  // The bare upper-case tag still selects the English title checked below.
  configure([](AppConfig& c) { c.locale = "EN"; });
  add_window("main", false);
  host.windows["main"].minimized = true;
  ASSERT_TRUE(desktop::show_main_window(host).ok());
  EXPECT_EQ(host.log, (std::vector<std::string>{"title main", "unminimize main", "show main", "focus main"}));
  EXPECT_EQ(host.windows["main"].title, "Tamsel Quirepad");

  // With no main window left, the same call has to build one, and it takes the title from the
  // configuration as it is now.
  host.windows.clear();
  host.log.clear();
  configure([](AppConfig& c) { c.locale = "zh-CN"; });
  ASSERT_TRUE(desktop::show_main_window(host).ok());
  const auto& built = host.windows["main"].config;
  EXPECT_EQ(built.url, "index.html");
  EXPECT_EQ(built.title, "青简");
  EXPECT_EQ(built.width, 1180);
  EXPECT_EQ(built.min_height, 620);
  EXPECT_FALSE(built.decorations);
  EXPECT_TRUE(built.transparent);
  EXPECT_FALSE(built.skip_taskbar);
  EXPECT_TRUE(host.windows["main"].visible);
}

TEST_F(DesktopWindows, OpenNoteInEditorWaitsForTheMainPage) {
  add_window("main", false);
  ASSERT_TRUE(desktop::open_note_in_editor(host, "n1").ok());
  EXPECT_TRUE(host.windows["main"].visible);
  // The main page is not listening yet, so sending the event now would lose the note. It is held
  // back and delivered when the listener registers.
  EXPECT_TRUE(host.events.empty());
  host.listen("main", "open-note");
  EXPECT_EQ(host.events, std::vector<std::string>{"open-note \"n1\""});
  // With the listener in place the event goes out during the call itself.
  ASSERT_TRUE(desktop::open_note_in_editor(host, "n2").ok());
  EXPECT_EQ(host.events.back(), "open-note \"n2\"");

  host.failing = {"show"};
  EXPECT_FALSE(desktop::open_note_in_editor(host, "n3").ok());
  // When the main window cannot be shown, the request for n3 fails and is not sent, so the count
  // stays at the two earlier events.
  EXPECT_EQ(host.events.size(), 2u);
}

}  // namespace
