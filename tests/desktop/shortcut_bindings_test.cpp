/*
 * Checks how configured shortcut texts become registrations at a desktop facility, how a pressed
 * accelerator is mapped to an action, and how a candidate shortcut is probed for conflicts.
 * FakeShortcuts stands in for the facility: a test seeds what is registered, what another client
 * has taken and whether releasing fails, then reads back the call log and the registered set. The
 * recording tests depend on order: an install comes first, start releases the registrations, and
 * stop reads the stored configuration again to register them anew. Errors are compared both by
 * code and by the text shown to the user.
 */
#include "desktop/shortcut_bindings.hpp"

#include <gtest/gtest.h>

#include "fake_shortcuts.hpp"
#include "services/notes/config.hpp"

namespace {

using desktop::ShortcutAction;
using framework::Accelerator;
using services::notes::AppConfig;
using test_support::FakeShortcuts;

// Sets just the two shortcut fields and leaves the rest of the configuration at its defaults, so a
// row's outcome depends on these texts alone. An empty string means the shortcut is not bound.
AppConfig shortcuts(std::string global, std::string toggle) {
  AppConfig c;
  c.global_shortcut = std::move(global);
  c.toggle_visibility_shortcut = std::move(toggle);
  return c;
}

const Accelerator kCtrlSpace{Accelerator::Control, "Space"};
const Accelerator kCtrlAltH{Accelerator::Control | Accelerator::Alt, "KeyH"};

// Every row starts with Control+Shift+KeyQ both registered and bound, so a refused install can be
// told apart from one that replaced or added something.
TEST(InstallGlobalShortcutBindings, OutcomesAndWhatTheyLeaveBehind) {
  struct Row {
    const char* name;
    const char* global;
    const char* toggle;
    // True asks for a release of everything registered before the new shortcuts go in. The rows
    // with unusable texts set it too, yet expect an empty call log, because both texts are checked
    // before the facility is touched.
    bool replace;
    std::set<std::string> taken;
    const char* error_code;  // "" on success
    // The exact calls in order, so a release after a registration, or a second attempt after a
    // refusal, would fail the row.
    std::vector<std::string> calls;
    std::set<std::string> registered_after;
    // The bindings change only when the whole install succeeds. In the row with the taken
    // visibility shortcut the facility keeps Control+Space, while the bindings still hold the
    // earlier accelerator.
    bool bindings_changed;
  };
  // Duplicates are found after parsing, not by comparing texts: "Ctrl+Alt+N" and "alt+control+n"
  // both become Control+Alt+KeyN. In the first row replace is false, so the earlier KeyQ entry
  // stays and the set ends with three members; with replace true it is gone.
  const std::vector<Row> rows = {
      {"both bound", "Ctrl+Space", "ctrl+alt+h", false, {}, "", {"register Control+Space", "register Control+Alt+KeyH"},
       {"Control+Shift+KeyQ", "Control+Space", "Control+Alt+KeyH"}, true},
      {"replacing releases first", "Ctrl+Space", "", true, {}, "", {"unregister-all", "register Control+Space"},
       {"Control+Space"}, true},
      {"both empty", "", "", true, {}, "", {"unregister-all"}, {}, true},
      {"same combination written twice", "Ctrl+Alt+N", "alt+control+n", true, {}, "duplicateShortcut", {},
       {"Control+Shift+KeyQ"}, false},
      {"bad visibility text stops the global one too", "Ctrl+Space", "Ctrl+!", true, {}, "unsupportedShortcut", {},
       {"Control+Shift+KeyQ"}, false},
      {"spaces are not unbound", "   ", "", false, {}, "unsupportedShortcut", {}, {"Control+Shift+KeyQ"}, false},
      {"taken global", "Ctrl+Space", "Ctrl+Alt+H", true, {"Control+Space"}, "desktopConfig",
       {"unregister-all", "register Control+Space"}, {}, false},
      {"taken visibility keeps the global", "Ctrl+Space", "Ctrl+Alt+H", true, {"Control+Alt+KeyH"}, "desktopConfig",
       {"unregister-all", "register Control+Space", "register Control+Alt+KeyH"}, {"Control+Space"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeShortcuts facility;
    facility.registered = {"Control+Shift+KeyQ"};  // what an earlier install left
    facility.taken = r.taken;
    desktop::ShortcutBindings bindings;
    const Accelerator earlier{Accelerator::Control | Accelerator::Shift, "KeyQ"};
    bindings.set(earlier, std::nullopt);

    auto st = desktop::install_global_shortcut_bindings(facility, &bindings, shortcuts(r.global, r.toggle), r.replace);
    EXPECT_EQ(st.ok() ? "" : st.error().code, std::string(r.error_code));
    EXPECT_EQ(facility.calls, r.calls);
    EXPECT_EQ(facility.registered, r.registered_after);
    // A changed global binding may also be an empty one: the row with both texts empty succeeds
    // and leaves no global accelerator, which differs from the earlier one as well.
    if (r.bindings_changed) {
      EXPECT_NE(bindings.global(), std::optional<Accelerator>(earlier));
    } else {
      EXPECT_EQ(bindings.global(), std::optional<Accelerator>(earlier));
    }
  }
}

TEST(InstallGlobalShortcutBindings, ErrorTextsSayWhatWentWrong) {
  FakeShortcuts facility;
  // A null bindings pointer is accepted, for callers that want the registrations without tracking
  // them.
  auto dup = desktop::install_global_shortcut_bindings(facility, nullptr, shortcuts("Ctrl+Alt+N", "alt+control+n"), false);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message, "visibility toggle shortcut must differ from global shortcut");
  EXPECT_TRUE(dup.error().details.empty());
  EXPECT_EQ(desktop::error_text(dup.error()),
            "duplicateShortcut: visibility toggle shortcut must differ from global shortcut");

  facility.taken = {"Control+Space"};
  auto taken = desktop::install_global_shortcut_bindings(facility, nullptr, shortcuts("Ctrl+Space", ""), false);
  ASSERT_FALSE(taken.ok());
  // A facility's failure shows its own words, without a code in front.
  EXPECT_EQ(desktop::error_text(taken.error()), "Control+Space is grabbed by another client");
}

// The lookup answers NewNotepad for whatever is not the visibility accelerator, even with nothing
// bound, so that answer does not prove that the accelerator was registered.
TEST(ShortcutBindings, OnlyTheVisibilityAcceleratorTogglesVisibility) {
  desktop::ShortcutBindings b;
  EXPECT_EQ(b.action_for(kCtrlAltH), ShortcutAction::NewNotepad);  // nothing bound
  b.set(kCtrlSpace, kCtrlAltH);
  EXPECT_EQ(b.action_for(kCtrlAltH), ShortcutAction::ToggleVisibility);
  EXPECT_EQ(b.action_for(kCtrlSpace), ShortcutAction::NewNotepad);
  // Modifiers must match exactly: Alt+KeyH shares the key with Control+Alt+KeyH but lacks Control,
  // so it does not toggle.
  EXPECT_EQ(b.action_for(Accelerator{Accelerator::Alt, "KeyH"}), ShortcutAction::NewNotepad);
  b.set(kCtrlSpace, std::nullopt);
  EXPECT_EQ(b.action_for(kCtrlAltH), ShortcutAction::NewNotepad);
}

TEST(CheckGlobalShortcut, AnswersEachConflictWithItsMessage) {
  struct Row {
    const char* text;
    std::set<std::string> registered, taken;
    // Makes the release after a successful probe fail. The probed shortcut then stays registered,
    // which is why that row expects Control+Alt+KeyK to be left behind.
    bool release_fails;
    desktop::ShortcutCheckResult want;
    std::set<std::string> registered_after;
  };
  // Messages quote the text as it was typed, so an empty text leaves two spaces in a row and
  // "ctrl+alt+k" keeps its lower case. A shortcut that is already registered here is reported as
  // current and stays registered; a free one is registered for the probe and released again.
  const std::vector<Row> rows = {
      {"", {}, {}, false, {false, "invalid", "快捷键  不受支持"}, {}},
      {"  ", {}, {}, false, {false, "invalid", "快捷键    不受支持"}, {}},
      {"Shift+K", {}, {}, false, {false, "invalid", "快捷键 Shift+K 不受支持"}, {}},
      {"Ctrl+!", {}, {}, false, {false, "invalid", "快捷键 Ctrl+! 不受支持"}, {}},
      {"Ctrl+Space", {"Control+Space"}, {}, false, {true, "current", "快捷键 Ctrl+Space 当前正在使用"},
       {"Control+Space"}},
      {"ctrl+alt+k", {}, {}, false, {true, "none", "快捷键 ctrl+alt+k 未检测到冲突"}, {}},
      {"Ctrl+Alt+K", {}, {}, false, {true, "none", "快捷键 Ctrl+Alt+K 未检测到冲突"}, {}},
      {"Ctrl+Alt+K", {}, {"Control+Alt+KeyK"}, false,
       {false, "registered", "快捷键 Ctrl+Alt+K 注册失败，可能已被系统或其他应用占用：Control+Alt+KeyK is grabbed by another client"},
       {}},
      {"Ctrl+Alt+K", {}, {}, true, {false, "unknown", "检测完成，但释放临时快捷键失败：the server refused the release"},
       {"Control+Alt+KeyK"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    FakeShortcuts facility;
    facility.registered = r.registered;
    facility.taken = r.taken;
    facility.release_fails = r.release_fails;
    EXPECT_EQ(desktop::check_global_shortcut(facility, r.text), r.want);
    EXPECT_EQ(facility.registered, r.registered_after);
  }
}

TEST(CheckGlobalShortcut, SendsTheThreeKeysInOrder) {
  desktop::ShortcutCheckResult r{true, "none", "m"};
  // Comparing the dumped string pins the key names and their order as well as the values.
  EXPECT_EQ(r.to_json().dump(), R"({"available":true,"conflictType":"none","message":"m"})");
}

TEST(ShortcutRecording, ReleasesWhileRecordingAndRegistersTheStoredOnesAfter) {
  FakeShortcuts facility;
  desktop::ShortcutBindings bindings;
  // Stands in for the configuration store. It is passed as a function because stopping a recording
  // loads the shortcuts at that moment instead of reusing those from the first install.
  auto stored = [] { return core::Result<AppConfig>(shortcuts("Ctrl+Space", "Ctrl+Alt+H")); };
  ASSERT_TRUE(desktop::install_global_shortcut_bindings(facility, &bindings, *stored(), false).ok());

  ASSERT_TRUE(desktop::start_shortcut_recording(facility).ok());
  EXPECT_TRUE(facility.registered.empty());
  // The current shortcut is free while recording, and bindings stay.
  EXPECT_EQ(desktop::check_global_shortcut(facility, "Ctrl+Space").conflict_type, "none");
  EXPECT_EQ(bindings.action_for(kCtrlAltH), ShortcutAction::ToggleVisibility);

  ASSERT_TRUE(desktop::stop_shortcut_recording(facility, &bindings, stored).ok());
  EXPECT_EQ(facility.registered, (std::set<std::string>{"Control+Space", "Control+Alt+KeyH"}));
  // The same text that answered "none" during the recording is "current" again, which shows that
  // the registration really came back.
  EXPECT_EQ(desktop::check_global_shortcut(facility, "Ctrl+Space").conflict_type, "current");
}

TEST(ShortcutRecording, FailuresOfStartAndStop) {
  FakeShortcuts facility;
  facility.release_fails = true;
  auto started = desktop::start_shortcut_recording(facility);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(desktop::error_text(started.error()), "the server refused the release");

  // A refused registration at the end is only reported; the store's failure is returned.
  facility.taken = {"Control+Space"};
  // Capturing has to begin before the call whose output is wanted, and GetCapturedStderr ends it.
  testing::internal::CaptureStderr();
  auto stopped = desktop::stop_shortcut_recording(facility, nullptr, [] {
    return core::Result<AppConfig>(shortcuts("Ctrl+Space", ""));
  });
  EXPECT_TRUE(stopped.ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "failed to re-register global shortcuts after recording: Control+Space is grabbed by another client\n");
  // When the configuration cannot be read there is nothing to register, so the loader's error
  // comes back with its own code.
  auto unreadable = desktop::stop_shortcut_recording(facility, nullptr, [] {
    return core::Result<AppConfig>(core::AppError("json", "bad config"));
  });
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, "json");
}

}  // namespace
