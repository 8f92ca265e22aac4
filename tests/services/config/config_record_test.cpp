/*
 * Tests the conversion between config text and records without touching the disk. The readers take
 * an object or a positional array and report the first problem with its line and column; a variant
 * for parsed JSON values gives the same messages without a position. The writers produce a compact
 * form and an indented file form with a fixed member order. Further cases cover exact round trips
 * and the smaller reader that picks out two directories.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/notes/config.hpp"

using services::notes::AppConfig;
using services::notes::PartialConfig;
using services::notes::config_file_text;
using services::notes::config_to_compact_json;
using services::notes::read_app_config;
using services::notes::read_app_config_value;
using services::notes::read_partial_config;

namespace {

// The members without braces, 86 characters long. With the opening brace they end at column 87,
// which is the base for the columns expected further down.
const std::string kRequired =
    R"("globalShortcut":"Alt+Q","closeToTray":false,"autostart":true,"defaultViewMode":"edit")";

// An empty argument gives the bare minimal object. Otherwise a comma and the extra members follow,
// so the first added character stands at column 89.
std::string with_required(const std::string& more) { return "{" + kRequired + (more.empty() ? "" : "," + more) + "}"; }

// Returns the message of a failed read and checks its code on the way. Text that reads without an
// error yields a marker that matches no expected message, so the comparison in the caller fails.
std::string read_error(const std::string& text) {
  auto r = read_app_config(text);
  if (r.ok()) return "<read fine>";
  EXPECT_EQ(r.error().code, "json");
  return r.error().message;
}

}  // namespace

// Members missing from the text take their default values. The optional ones stay without a value,
// which differs from the empty strings given to the background path and the visibility shortcut.
TEST(ConfigRecord, FourRequiredMembersGiveTheReadingValues) {
  auto r = read_app_config(with_required(""));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const AppConfig& c = *r;
  EXPECT_EQ(c.global_shortcut, "Alt+Q");
  EXPECT_FALSE(c.close_to_tray);
  EXPECT_TRUE(c.autostart);
  EXPECT_EQ(c.default_view_mode, "edit");

  EXPECT_EQ(c.locale, "zh-CN");
  EXPECT_FALSE(c.data_dir.has_value());
  EXPECT_EQ(c.tile_color, "#f6f3ec");
  EXPECT_EQ(c.tile_color_mode, "system");
  EXPECT_EQ(c.theme, "system");
  EXPECT_EQ(c.font_size, 14u);
  EXPECT_EQ(c.surface_font_size, 14u);
  EXPECT_EQ(c.tab_indent_size, 2u);
  EXPECT_EQ(c.background_fit, "cover");
  EXPECT_EQ(c.background_dim, 0.25);
  EXPECT_EQ(c.background_blur, 0.0);
  EXPECT_EQ(c.background_scale, 1.0);
  EXPECT_EQ(c.background_position_x, 50.0);
  EXPECT_EQ(c.background_position_y, 50.0);
  // The flags are grouped by default, on in this list and off in the next. A flag whose default
  // changes has to change lists.
  for (bool flag : {c.note_auto_save, c.note_surface_auto_save, c.external_file_auto_save, c.remember_surface_size,
                    c.tile_ctrl_close, c.split_scroll_sync, c.open_at_cursor}) {
    EXPECT_TRUE(flag);
  }
  for (bool flag : {c.tile_double_click_to_edit, c.tile_save_returns_to_pin, c.tile_render_markdown,
                    c.render_html_markdown}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(c.background_image_path, "");
  EXPECT_EQ(c.toggle_visibility_shortcut, "");
  EXPECT_FALSE(c.surface_width.has_value());
  EXPECT_FALSE(c.surface_height.has_value());
  EXPECT_FALSE(c.notes_dir.has_value());
  EXPECT_FALSE(c.last_known_base_dir.has_value());
}

TEST(ConfigRecord, ReaderFailuresNameTheProblemAndThePlace) {
  struct Row {
    std::string text;
    // Columns count from 1. A wrong scalar is reported at its last character, a wrong map or list
    // at its opening bracket, and a duplicate at the end of the repeated name, before its value is
    // read. For "theme":null the name ends at column 95, the colon is 96 and the null ends at 100.
    std::string message;
  };
  // For arrays, the length in the message is the zero-based place of the first required element
  // that is missing. An empty list gives 2 because locale and dataDir may be left out, and five
  // elements give 5 because defaultViewMode is next. A number of the wrong kind is an invalid
  // type, even 14.0, while an integer outside the 32-bit range is an invalid value.
  const Row rows[] = {
      // Record shape.
      {"{}", "missing field `globalShortcut` at line 1 column 2"},
      {R"({"globalShortcut":"x"})", "missing field `closeToTray` at line 1 column 22"},
      {R"({"globalShortcut":"x","closeToTray":true,"autostart":true})",
       "missing field `defaultViewMode` at line 1 column 58"},
      {"[]", "invalid length 2, expected struct AppConfig with 35 elements at line 1 column 2"},
      {R"(["zh-CN",null])", "invalid length 2, expected struct AppConfig with 35 elements at line 1 column 14"},
      {R"(["zh-CN",null,"Ctrl+Space",true,false])",
       "invalid length 5, expected struct AppConfig with 35 elements at line 1 column 38"},
      {"5", "invalid type: integer `5`, expected struct AppConfig at line 1 column 1"},
      {R"("text")", "invalid type: string \"text\", expected struct AppConfig at line 1 column 6"},
      {"null", "invalid type: null, expected struct AppConfig at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct AppConfig at line 1 column 4"},
      // Member types.
      {with_required(R"("theme":null)"), "invalid type: null, expected a string at line 1 column 100"},
      {with_required(R"("dataDir":5)"), "invalid type: integer `5`, expected a string at line 1 column 99"},
      {with_required(R"("locale":{"a":1})"), "invalid type: map, expected a string at line 1 column 98"},
      {with_required(R"("locale":[])"), "invalid type: sequence, expected a string at line 1 column 98"},
      {with_required(R"("noteAutoSave":"yes")"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 108"},
      {with_required(R"("noteAutoSave":1)"), "invalid type: integer `1`, expected a boolean at line 1 column 104"},
      {with_required(R"("fontSize":14.0)"), "invalid type: floating point `14.0`, expected u32 at line 1 column 103"},
      {with_required(R"("fontSize":1e2)"), "invalid type: floating point `100.0`, expected u32 at line 1 column 102"},
      {with_required(R"("fontSize":-1)"), "invalid value: integer `-1`, expected u32 at line 1 column 101"},
      {with_required(R"("fontSize":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 109"},
      {with_required(R"("fontSize":null)"), "invalid type: null, expected u32 at line 1 column 103"},
      {with_required(R"("surfaceWidth":-5)"), "invalid value: integer `-5`, expected u32 at line 1 column 105"},
      {with_required(R"("surfaceWidth":"5")"), "invalid type: string \"5\", expected u32 at line 1 column 106"},
      {with_required(R"("backgroundDim":"0.5")"),
       "invalid type: string \"0.5\", expected f64 at line 1 column 109"},
      {with_required(R"("backgroundDim":null)"), "invalid type: null, expected f64 at line 1 column 108"},
      {with_required(R"("globalShortcut":"y")"), "duplicate field `globalShortcut` at line 1 column 104"},
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"globalShortcut":"x")", "EOF while parsing an object at line 1 column 21"},
      {R"({"globalShortcut":"x)", "EOF while parsing a string at line 1 column 20"},
      {R"(["zh-CN")", "EOF while parsing a list at line 1 column 8"},
      {with_required("") + " x", "trailing characters at line 1 column 90"},
      {with_required("") + "{}", "trailing characters at line 1 column 89"},
      {R"({"globalShortcut" "x"})", "expected `:` at line 1 column 19"},
      {R"({"globalShortcut":"x" "closeToTray":true})", "expected `,` or `}` at line 1 column 23"},
      {R"({"globalShortcut":"x",})", "trailing comma at line 1 column 23"},
      {R"(["zh-CN",])", "trailing comma at line 1 column 10"},
      {R"(["zh-CN" null])", "expected `,` or `]` at line 1 column 10"},
      {R"({globalShortcut:"x"})", "key must be a string at line 1 column 2"},
      {R"({"closeToTray":tru})", "expected ident at line 1 column 19"},
      {R"({"fontSize":01})", "invalid number at line 1 column 14"},
      {R"({"fontSize":-})", "invalid number at line 1 column 14"},
      {R"({"fontSize":1.})", "invalid number at line 1 column 15"},
      {R"({"fontSize":1e400})", "number out of range at line 1 column 17"},
      {R"({"locale":"\q"})", "invalid escape at line 1 column 13"},
      {"{\"locale\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {R"({"locale":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {"{\xEF\xBB\xBF}", "key must be a string at line 1 column 2"},
      {"\n{\n  \"theme\": null\n}", "invalid type: null, expected a string at line 3 column 15"},
  };
  // The input is added to the failure output because many rows share nearly the same message.
  for (const Row& row : rows) EXPECT_EQ(read_error(row.text), row.message) << row.text;
}

TEST(ConfigRecord, UnknownMembersAreReadOverWhateverTheyHold) {
  std::string deep;
  // Builds 100 nested lists, which an ignored member may hold without reaching the depth limit.
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  // Near misses of a known name are ignored, so the font size stays 14. An unknown member may also
  // appear twice, whereas repeating a known one is an error.
  auto r = read_app_config(with_required(R"("FontSize":20,"font_size":21,"extra":{"a":[1,{"b":null}]},)"
                                         R"("extra":"twice is fine","nested":)" + deep));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->font_size, 14u);
  // What was ignored is also not written back.
  EXPECT_EQ(config_file_text(*r).find("\"FontSize\""), std::string::npos);
  EXPECT_EQ(config_file_text(*r).find("extra"), std::string::npos);

  // A bound on nesting keeps a hostile file from exhausting the stack.
  std::string hostile;
  for (int i = 0; i < 100000; ++i) hostile += "[";
  // The first bracket stands at column 93, so the error at column 221 falls on the 129th of the
  // 100000 brackets. The reader stops there and does not go through the rest.
  EXPECT_EQ(read_error(with_required(R"("x":)" + hostile)), "recursion limit exceeded at line 1 column 221");
}

TEST(ConfigRecord, NullableAndNumericMembers) {
  // Probes the limits of the number rules: an integer is accepted for a floating point member, -0
  // counts as the unsigned value 0, and 1e-400 underflows to 0.0 although 1e400 is rejected as out
  // of range. The surface height is the largest 32-bit number.
  auto r = read_app_config(with_required(
      R"("dataDir":null,"surfaceWidth":null,"surfaceHeight":4294967295,"backgroundScale":2,"fontSize":-0,)"
      R"("backgroundDim":1e-400,"backgroundBlur":-2.5E1)"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r->data_dir.has_value());
  EXPECT_FALSE(r->surface_width.has_value());
  EXPECT_EQ(r->surface_height, 4294967295u);
  EXPECT_EQ(r->background_scale, 2.0);
  EXPECT_EQ(r->font_size, 0u);
  EXPECT_EQ(r->background_dim, 0.0);
  EXPECT_EQ(r->background_blur, -25.0);
  const std::string compact = config_to_compact_json(*r);
  // The 2 that was read as an integer is written as 2.0, since the member is a floating point
  // value.
  EXPECT_NE(compact.find(R"("backgroundScale":2.0,)"), std::string::npos) << compact;
  // Missing values are written in two ways: an unset surface width is left out, while an unset
  // data directory appears as null.
  EXPECT_EQ(compact.find("surfaceWidth"), std::string::npos);
  EXPECT_NE(compact.find(R"("surfaceHeight":4294967295,)"), std::string::npos);
  EXPECT_NE(compact.find(R"("dataDir":null,)"), std::string::npos);
}

TEST(ConfigRecord, EscapesAndUnicodeInTexts) {
  auto r = read_app_config(with_required(R"("locale":"\"\\\/\b\f\n\r\t\u00e9\u9752\ud83d\ude00青")"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->locale, "\"\\/\b\f\n\r\té青😀青");
  // Read back from what was written.
  auto again = read_app_config(config_file_text(*r));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->locale, r->locale);
}

TEST(ConfigRecord, PositionalForm) {
  // The 35 values follow the member order of the record, with the surface sizes at places 30 and
  // 31 and the two legacy directories last. Inserting a member shifts the meaning of those behind
  // it.
  const std::string all35 =
      R"(["en-US","/d","Ctrl+K",false,true,"preview",false,false,"#000000","custom","dark",9,10,3,false,"/d/bg.png",)"
      R"("contain",0.5,1.5,0.75,10,20,false,false,true,true,true,true,false,300,200,"Ctrl+H",false,"/old/notes","/b"])";
  auto r = read_app_config(all35);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->locale, "en-US");
  EXPECT_EQ(r->data_dir, "/d");
  EXPECT_EQ(r->tab_indent_size, 3u);
  EXPECT_EQ(r->background_position_x, 10.0);
  EXPECT_EQ(r->surface_width, 300u);
  EXPECT_EQ(r->toggle_visibility_shortcut, "Ctrl+H");
  EXPECT_FALSE(r->open_at_cursor);
  EXPECT_EQ(r->notes_dir, "/old/notes");
  EXPECT_EQ(r->last_known_base_dir, "/b");

  // Six values are enough because the last required member is the sixth. The rest take their
  // defaults, as in the object form.
  auto six = read_app_config(R"(["en-US",null,"Ctrl+K",false,true,"preview"])");
  ASSERT_TRUE(six.ok()) << six.error().message;
  EXPECT_EQ(six->default_view_mode, "preview");
  EXPECT_EQ(six->font_size, 14u);

  // The full list is 215 characters long. Without its bracket it has 214, the added comma is 215,
  // and the surplus value is reported at 216.
  EXPECT_EQ(read_error(all35.substr(0, all35.size() - 1) + ",1]"), "trailing characters at line 1 column 216");
  EXPECT_EQ(read_error(R"(["zh-CN",null,5])"), "invalid type: integer `5`, expected a string at line 1 column 15");
}

TEST(ConfigRecord, WrittenFormsKeepTheMemberOrder) {
  AppConfig c;
  c.data_dir = "/home/u/青简";
  // The legacy directories are set on purpose: they can be read, but neither may show up in the
  // written text.
  c.notes_dir = "/old";
  c.last_known_base_dir = "/older";
  c.background_position_y = 33.5;
  const std::string compact = config_to_compact_json(c);
  EXPECT_EQ(compact,
            R"({"locale":"zh-CN","dataDir":"/home/u/青简","globalShortcut":"Ctrl+Space","closeToTray":true,)"
            R"("autostart":false,"defaultViewMode":"split","noteAutoSave":true,"noteSurfaceAutoSave":true,)"
            R"("tileColor":"#f6f3ec","tileColorMode":"system","theme":"system","fontSize":14,"surfaceFontSize":14,)"
            R"("tabIndentSize":2,"externalFileAutoSave":true,"backgroundImagePath":"","backgroundFit":"cover",)"
            R"("backgroundDim":0.25,"backgroundBlur":0.0,"backgroundScale":1.0,"backgroundPositionX":50.0,)"
            R"("backgroundPositionY":33.5,"rememberSurfaceSize":true,"tileCtrlClose":true,)"
            R"("tileDoubleClickToEdit":false,"tileSaveReturnsToPin":false,"tileRenderMarkdown":false,)"
            R"("renderHtmlMarkdown":false,"splitScrollSync":true,"toggleVisibilityShortcut":"",)"
            R"("openAtCursor":true})");
  // Of the 35 members, the two legacy ones are not written and the two surface sizes are unset,
  // which leaves 31. Setting both sizes gives the 33 checked below.
  EXPECT_EQ(nlohmann::ordered_json::parse(compact).size(), 31u);

  c.surface_width = 420;
  c.surface_height = 380;
  const auto sized = nlohmann::ordered_json::parse(config_file_text(c));
  ASSERT_EQ(sized.size(), 33u);
  auto it = sized.begin();
  // Twenty-nine members precede the surface width, so the sizes are inserted between
  // splitScrollSync and the visibility shortcut and not appended.
  std::advance(it, 29);
  EXPECT_EQ(it.key(), "surfaceWidth");
  EXPECT_EQ((++it).key(), "surfaceHeight");
  EXPECT_EQ((++it).key(), "toggleVisibilityShortcut");

  // The file form is the same members, indented, with a final line feed.
  const std::string file = config_file_text(c);
  EXPECT_EQ(file.substr(0, 26), "{\n  \"locale\": \"zh-CN\",\n  \"");
  EXPECT_EQ(file.substr(file.size() - 25), "  \"openAtCursor\": true\n}\n");
  // Parsing and dumping both forms removes the difference in layout. The ordered type keeps the
  // member order in the comparison.
  EXPECT_EQ(nlohmann::ordered_json::parse(file).dump(), nlohmann::ordered_json::parse(config_to_compact_json(c)).dump());
}

TEST(ConfigRecord, ReadingWhatWasWrittenGivesAnEqualRecord) {
  AppConfig c;
  c.locale = "en-US";
  c.data_dir = "/d";
  c.autostart = true;
  c.font_size = 30;
  // The sum is 0.30000000000000004, so a writer that rounded to fewer digits would fail the
  // comparison of the records.
  c.background_dim = 0.1 + 0.2;  // not a short decimal: must read back exactly
  c.background_scale = 1e-7;
  c.background_position_x = 1e20;
  // Zero is a value and must not be confused with an unset width, which would be left out of the
  // text.
  c.surface_width = 0;
  c.toggle_visibility_shortcut = "Ctrl+Alt+\"H\"";
  auto back = read_app_config(config_file_text(c));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, c);

  c.notes_dir = "/legacy/notes";
  c.last_known_base_dir = "/legacy";
  // The legacy members are lost on writing, so a record that holds them does not come back equal.
  // This is why they are set after the round trip above.
  auto dropped = read_app_config(config_to_compact_json(c));
  ASSERT_TRUE(dropped.ok());
  EXPECT_FALSE(dropped->notes_dir.has_value());
  EXPECT_FALSE(dropped->last_known_base_dir.has_value());
}

// A parsed value no longer knows where it stood in the text, so the messages match those of the
// text reader without the line and column.
TEST(ConfigRecord, ParsedValuesFollowTheSameRulesWithoutPosition) {
  auto ok = read_app_config_value(nlohmann::json::parse(with_required(R"("fontSize":20,"other":[1])")));
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->font_size, 20u);

  struct Row {
    nlohmann::json value;
    std::string message;
  };
  // The empty array again reports length 2, so the rule about the first missing required place
  // holds here as well.
  const Row rows[] = {
      {nlohmann::json::object(), "missing field `globalShortcut`"},
      {nlohmann::json::parse(with_required(R"("theme":null)")), "invalid type: null, expected a string"},
      {nlohmann::json::parse(with_required(R"("fontSize":14.0)")), "invalid type: floating point `14.0`, expected u32"},
      {nlohmann::json::parse(with_required(R"("fontSize":-3)")), "invalid value: integer `-3`, expected u32"},
      {nlohmann::json::array(), "invalid length 2, expected struct AppConfig with 35 elements"},
      {"text", "invalid type: string \"text\", expected struct AppConfig"},
  };
  for (const Row& row : rows) {
    auto r = read_app_config_value(row.value);
    ASSERT_FALSE(r.ok()) << row.value.dump();
    EXPECT_EQ(r.error().code, "json");
    EXPECT_EQ(r.error().message, row.message) << row.value.dump();
  }
  // The reader also takes the ordered JSON type. Here globalShortcut is missing too, but the wrong
  // type of the member that is present is reported first.
  auto ordered = read_app_config_value(nlohmann::ordered_json::parse(R"({"closeToTray":1})"));
  ASSERT_FALSE(ordered.ok());
  EXPECT_EQ(ordered.error().message, "invalid type: integer `1`, expected a boolean");
}

// This reader looks at dataDir and notesDir alone, so files that the full reader rejects are still
// usable: a theme of 7 or a null shortcut does not matter, and neither do missing required
// members.
TEST(PartialConfigRecord, ReadsTheTwoDirectoriesOfAnyWellFormedFile) {
  struct Row {
    std::string text;
    PartialConfig expected;
  };
  // A null gives no value, while an empty string is kept as an empty string.
  const Row rows[] = {
      {R"({"dataDir":"/d","theme":7})", {"/d", std::nullopt}},
      {R"({"notesDir":"/n/notes","globalShortcut":null})", {std::nullopt, "/n/notes"}},
      {R"({"dataDir":null,"notesDir":""})", {std::nullopt, ""}},
      {"{}", {}},
      {R"(["/d",null])", {"/d", std::nullopt}},
  };
  for (const Row& row : rows) {
    auto r = read_partial_config(row.text);
    ASSERT_TRUE(r.ok()) << row.text << ": " << r.error().message;
    EXPECT_EQ(*r, row.expected) << row.text;
  }

  struct Failure {
    std::string text;
    std::string message;
  };
  // The array form must have exactly two elements, even though the object form may omit both
  // members. One element gives the length 1, and a third is reported as trailing characters at its
  // first column, 12. The two known members still follow the strict rules on type and duplicates.
  const Failure failures[] = {
      {R"({"dataDir":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"dataDir":"a","dataDir":"b"})", "duplicate field `dataDir` at line 1 column 24"},
      {"[]", "invalid length 0, expected struct PartialConfig with 2 elements at line 1 column 2"},
      {R"(["/d"])", "invalid length 1, expected struct PartialConfig with 2 elements at line 1 column 6"},
      {R"(["/d",null,null])", "trailing characters at line 1 column 12"},
      {"7", "invalid type: integer `7`, expected struct PartialConfig at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const Failure& f : failures) {
    auto r = read_partial_config(f.text);
    ASSERT_FALSE(r.ok()) << f.text;
    EXPECT_EQ(r.error().message, f.message) << f.text;
  }
}
