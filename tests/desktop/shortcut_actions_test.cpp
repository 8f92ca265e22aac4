#include "desktop/shortcut_actions.hpp"

#include <gtest/gtest.h>

#include "desktop/runtime_state.hpp"
#include "desktop/windows.hpp"
#include "services/notes/note_store.hpp"
#include "fake_host.hpp"
#include "private_config.hpp"

namespace {

using framework::Accelerator;
using test_support::FakeHost;
using test_support::PrivateConfig;

const Accelerator kGlobal{Accelerator::Control, "Space"};
const Accelerator kToggle{Accelerator::Control | Accelerator::Alt, "KeyH"};

class ShortcutActions : public PrivateConfig {
 protected:
  void SetUp() override {
    PrivateConfig::SetUp();
    host.state().manage(state);
    state->shortcut_bindings.set(kGlobal, kToggle);
  }
  void window(const std::string& label, bool visible) {
    host.windows[label].visible = visible;
  }
  std::vector<std::string> visible() {
    std::vector<std::string> out;
    for (const auto& [label, w] : host.windows) {
      if (w.visible) out.push_back(label);
    }
    return out;
  }
  std::optional<std::string> focused() {
    for (const auto& [label, w] : host.windows) {
      if (w.focused) return label;
    }
    return std::nullopt;
  }
  FakeHost host;
  std::shared_ptr<desktop::RuntimeState> state = std::make_shared<desktop::RuntimeState>();
};

TEST_F(ShortcutActions, HidesWhatIsVisibleAndBringsTheSameBackWithTheMainWindowFocused) {
  window("main", true);
  window("notepad-a", true);
  window("notepad-b", true);
  window("notepad-standby", false);
  desktop::handle_hotkey(host, kToggle, true);
  EXPECT_EQ(visible(), std::vector<std::string>{});
  EXPECT_TRUE(state->windows_hidden);

  desktop::handle_hotkey(host, kToggle, true);
  EXPECT_EQ(visible(), (std::vector<std::string>{"main", "notepad-a", "notepad-b"}));
  EXPECT_EQ(focused(), "main");
  EXPECT_FALSE(state->windows_hidden);
}

TEST_F(ShortcutActions, WhatComesBackAndWhatGetsTheFocus) {
  struct Row {
    const char* name;
    std::vector<std::string> shown;  // visible before the first press
    std::vector<std::string> gone;   // closed between the presses
    std::vector<std::string> want_visible;
    std::optional<std::string> want_focus;
  };
  const std::vector<Row> rows = {
      {"a tile alone", {"tile-x"}, {}, {"tile-x"}, "tile-x"},
      {"first restored one without the main window", {"notepad-a", "tile-x"}, {}, {"notepad-a", "tile-x"}, "notepad-a"},
      {"a window gone meanwhile", {"notepad-a", "tile-x"}, {"notepad-a"}, {"tile-x"}, "tile-x"},
      {"every window gone: nothing shown", {"notepad-a"}, {"notepad-a"}, {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    host.windows.clear();
    for (const auto& label : r.shown) window(label, true);
    desktop::toggle_visibility(host);
    for (const auto& label : r.gone) host.windows.erase(label);
    desktop::toggle_visibility(host);
    EXPECT_EQ(visible(), r.want_visible);
    EXPECT_EQ(focused(), r.want_focus);
    EXPECT_FALSE(state->windows_hidden);
  }
}

TEST_F(ShortcutActions, AQuickNoteWhileWindowsAreHiddenClosesTheHiddenPadsAndKeepsTheMainWindowHidden) {
  window("main", true);
  window("notepad-a", true);
  window("tile-x", true);
  desktop::handle_hotkey(host, kToggle, true);
  desktop::handle_hotkey(host, kGlobal, true);
  EXPECT_FALSE(host.has_window("notepad-a"));
  EXPECT_FALSE(host.has_window("tile-x"));
  EXPECT_FALSE(host.windows["main"].visible);
  EXPECT_FALSE(state->windows_hidden);
  // The new pad shows itself once its page runs; the next press hides it and
  // does not bring the old set back.
  std::string pad;
  for (auto& [label, w] : host.windows) {
    if (label.rfind("notepad-", 0) == 0 && label != "notepad-a") pad = label, w.visible = true;
  }
  ASSERT_FALSE(pad.empty());
  desktop::handle_hotkey(host, kToggle, true);
  EXPECT_EQ(visible(), std::vector<std::string>{});
  EXPECT_EQ(state->take_hidden_window_labels(), std::vector<std::string>{pad});
}

TEST_F(ShortcutActions, APadThatRevealsItselfAfterEverythingWasHiddenStaysHiddenAndComesBackWithTheRest) {
  window("main", true);
  window("notepad-drawn", true);      // shown natively, its page has yet to reveal it again
  window("notepad-new", false);       // built hidden, its page shows it once drawn
  desktop::handle_hotkey(host, kToggle, true);
  for (const char* label : {"notepad-drawn", "notepad-new", "notepad-new"}) {
    bool prevent = false;
    desktop::handle_window_event(host, label, desktop::WindowEventKind::PageShowRequested, prevent);
    EXPECT_TRUE(prevent) << label;
  }
  EXPECT_EQ(visible(), std::vector<std::string>{});

  desktop::handle_hotkey(host, kToggle, true);
  EXPECT_EQ(visible(), (std::vector<std::string>{"main", "notepad-drawn", "notepad-new"}));
  bool prevent = true;
  desktop::handle_window_event(host, "notepad-new", desktop::WindowEventKind::PageShowRequested, prevent);
  EXPECT_FALSE(prevent) << "nothing hidden: a page shows its window";
}

TEST(NotepadBoundsAtPointer, CornerAtThePointerKeptInsideTheWorkArea) {
  struct Row {
    const char* name;
    framework::PointerPlace pointer;
    desktop::WindowBounds want;
  };
  desktop::SurfaceSpecs specs;  // 260 x 260
  const std::vector<Row> rows = {
      {"room to spare", {100, 200, 0, 0, 1920, 1040, 1.0}, {100, 200, 260, 260}},
      {"near the right and bottom edges", {1900, 1030, 0, 0, 1920, 1040, 1.0}, {1660, 780, 260, 260}},
      {"a second monitor to the right", {1930, 5, 1920, 30, 1280, 1000, 1.0}, {1930, 30, 260, 260}},
      {"scaled twice", {100, 100, 0, 0, 3840, 2160, 2.0}, {100, 100, 520, 520}},
      {"a work area smaller than the pad", {50, 50, 0, 0, 200, 200, 1.0}, {0, 0, 260, 260}},
  };
  for (const Row& r : rows) EXPECT_EQ(desktop::notepad_bounds_at_pointer(r.pointer, specs), r.want) << r.name;
}

TEST_F(ShortcutActions, TheQuickNoteOpensAtThePointerOnlyWhenConfigured) {
  host.pointer = framework::PointerPlace{300, 400, 0, 0, 1920, 1040, 1.0};
  for (bool at_cursor : {true, false}) {
    auto store = services::notes::default_store();
    ASSERT_TRUE(store.ok());
    auto config = store->load_config();
    ASSERT_TRUE(config.ok());
    config->open_at_cursor = at_cursor;
    ASSERT_TRUE(store->save_config(*config).ok());
    host.log.clear();
    desktop::quick_note_action(host);
    bool moved = false;
    for (const auto& line : host.log) moved = moved || (line.rfind("move notepad-", 0) == 0 && line.find(" 300,400") != std::string::npos);
    EXPECT_EQ(moved, at_cursor);
  }
}

TEST_F(ShortcutActions, AMinimisedWindowComesBackOutOfIt) {
  window("main", true);
  host.windows["main"].minimized = true;
  desktop::toggle_visibility(host);
  desktop::toggle_visibility(host);
  EXPECT_FALSE(host.windows["main"].minimized);
  EXPECT_TRUE(host.windows["main"].visible);
}

TEST_F(ShortcutActions, WithNothingVisibleTheMainWindowIsShownAndNothingStored) {
  window("main", false);
  desktop::toggle_visibility(host);
  EXPECT_EQ(visible(), std::vector<std::string>{"main"});
  EXPECT_FALSE(state->windows_hidden);
  desktop::toggle_visibility(host);  // the next press hides it
  EXPECT_EQ(visible(), std::vector<std::string>{});
}

TEST_F(ShortcutActions, AFailedHideKeepsTheLabelAndTheOthersGoOn) {
  window("main", true);
  window("tile-x", true);
  host.failing.insert("hide");
  desktop::toggle_visibility(host);
  EXPECT_TRUE(state->windows_hidden);
  host.failing.clear();
  EXPECT_EQ(state->take_hidden_window_labels(), (std::vector<std::string>{"main", "tile-x"}));
}

TEST_F(ShortcutActions, ReleasesDoNothingAndOtherAcceleratorsOpenNotepads) {
  window("main", true);
  desktop::handle_hotkey(host, kToggle, false);
  EXPECT_EQ(visible(), std::vector<std::string>{"main"});
  host.log.clear();
  desktop::handle_hotkey(host, kGlobal, true);
  desktop::handle_hotkey(host, Accelerator{Accelerator::Alt, "KeyH"}, true);
  std::size_t built = 0;
  for (const auto& line : host.log) built += line.rfind("build notepad-", 0) == 0;
  EXPECT_EQ(built, 2u);
  EXPECT_EQ(visible().size(), 1u) << "new notepads show themselves once their page runs";
}

using ShortcutActionsWithoutState = PrivateConfig;

TEST_F(ShortcutActionsWithoutState, EveryPressOpensANotepadAndTheToggleDoesNothing) {
  FakeHost host;
  host.windows["main"].visible = true;
  desktop::toggle_visibility(host);
  EXPECT_TRUE(host.windows["main"].visible);
  desktop::handle_hotkey(host, kToggle, true);
  bool built = false;
  for (const auto& line : host.log) built = built || line.rfind("build notepad-", 0) == 0;
  EXPECT_TRUE(built);
}

}  // namespace
