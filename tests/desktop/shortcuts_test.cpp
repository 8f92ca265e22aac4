/*
 * Checks the grammar of shortcut texts and the error given for a configured text that does not fit
 * it. A text goes through two steps, parsing and then conversion to an accelerator with a key
 * code, and either may refuse it. The table covers both in one parameterised test, while the last
 * test checks the combined call that names the configuration key at fault.
 */
#include "desktop/shortcuts.hpp"

#include <gtest/gtest.h>

namespace {

using framework::Accelerator;
// Short names for the modifier bits, so that the table below stays readable; they are joined with
// a bitwise or.
constexpr unsigned C = Accelerator::Control, A = Accelerator::Alt, S = Accelerator::Shift, M = Accelerator::Super;

// The two trailing members have defaults so that a refused text can be written with just its text
// and false.
struct Case {
  const char* text;
  bool valid;  // parses and has a key code
  unsigned modifiers = 0;
  const char* code = "";
};

class ShortcutText : public testing::TestWithParam<Case> {};

TEST_P(ShortcutText, GivesTheAcceleratorOrNothing) {
  const Case& c = GetParam();
  std::optional<Accelerator> got;
  // An empty result means either that the text did not parse or that its key has no code; the
  // table does not tell the two apart.
  if (auto parsed = desktop::shortcut_from_config(c.text)) got = desktop::to_accelerator(*parsed);
  if (!c.valid) {
    // The streamed text is evaluated only when the expectation fails, which is when got holds a
    // value, so an empty optional is not dereferenced here.
    EXPECT_FALSE(got) << got->text();
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Accelerator{c.modifiers, c.code})) << got->text();
}

// Empty pieces between plus signs are skipped, so "Ctrl++N" and "Ctrl+N+" both give Control+KeyN,
// and a repeated modifier counts once. Leading zeros of a function key are dropped: "f005" becomes
// F5. F12 is accepted while F0 and F13 are refused, and a lone "F" is the letter. "+N" fails for
// want of a modifier.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ShortcutText,
    testing::Values(Case{"Ctrl+Space", true, C, "Space"}, Case{"  ctrl + alt + n  ", true, C | A, "KeyN"},
                    Case{"Ctrl++N", true, C, "KeyN"}, Case{"CmdOrCtrl+N", true, C, "KeyN"},
                    Case{"commandorcontrol+n", true, C, "KeyN"}, Case{"Cmd+N", true, M, "KeyN"},
                    Case{"Command+N", true, M, "KeyN"}, Case{"Meta+N", true, M, "KeyN"},
                    Case{"Super+N", true, M, "KeyN"}, Case{"Option+Shift+5", true, A | S, "Digit5"},
                    Case{"Ctrl+Ctrl+x", true, C, "KeyX"}, Case{"Ctrl+F05", true, C, "F5"},
                    Case{"Ctrl+f005", true, C, "F5"}, Case{"Alt+F12", true, A, "F12"},
                    Case{"Ctrl+F", true, C, "KeyF"}, Case{"Ctrl+arrowup", true, C, "ArrowUp"},
                    Case{"Ctrl+PAGEDOWN", true, C, "PageDown"}, Case{"Ctrl+Enter", true, C, "Enter"},
                    Case{"Ctrl+`", true, C, "Backquote"}, Case{"Ctrl+\\", true, C, "Backslash"},
                    Case{"Ctrl+[", true, C, "BracketLeft"}, Case{"Ctrl+]", true, C, "BracketRight"},
                    Case{"Ctrl+,", true, C, "Comma"}, Case{"Ctrl+=", true, C, "Equal"},
                    Case{"Ctrl+-", true, C, "Minus"}, Case{"Ctrl+.", true, C, "Period"},
                    Case{"Ctrl+'", true, C, "Quote"}, Case{"Ctrl+;", true, C, "Semicolon"},
                    Case{"Ctrl+/", true, C, "Slash"},
                    // Refused: no modifier, Shift alone, no key, unknown words and names.
                    Case{"Shift+A", false}, Case{"A", false}, Case{"Ctrl+Shift", false}, Case{"Hyper+A", false},
                    Case{"Ctrl+Esc", false}, Case{"Ctrl+Up", false}, Case{"Ctrl+Return", false},
                    Case{"Ctrl+Insert", false}, Case{"Ctrl+F13", false}, Case{"Ctrl+F0", false},
                    Case{"Ctrl+Fx", false}, Case{"Ctrl+!", false}, Case{"Ctrl+{", false}, Case{"Ctrl+~", false},
                    Case{"Alt+ä", false}, Case{"", false}, Case{"   ", false}, Case{"Ctrl+", false},
                    Case{"+N", false}, Case{"Ctrl+N+", true, C, "KeyN"}));

TEST(ParseConfiguredShortcut, NamesTheConfigurationKeyInItsError) {
  struct Row {
    const char* key;
    const char* text;
  };
  for (Row r : {Row{"globalShortcut", "   "}, Row{"toggleVisibilityShortcut", "Ctrl+!"}}) {
    auto got = desktop::parse_configured_shortcut(r.key, r.text);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().code, "unsupportedShortcut");
    // The message repeats the text untrimmed, so the row of three spaces ends in those spaces
    // after the colon.
    EXPECT_EQ(got.error().message, std::string("unsupported ") + r.key + " shortcut config: " + r.text);
    EXPECT_EQ(got.error().details, (std::map<std::string, std::string>{{"field", r.key}}));
  }
  auto ok = desktop::parse_configured_shortcut("globalShortcut", "alt+control+n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (Accelerator{C | A, "KeyN"}));
}

}  // namespace
