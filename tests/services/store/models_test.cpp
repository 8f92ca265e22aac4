/*
 * Tests the JSON forms of the index, of a note and of a save request. metadata_file_text writes
 * the index and is compared with the pretty output of the JSON conversion for the same record;
 * parse_metadata_file reads such text, strict about known keys, types and times but ignoring
 * unknown keys. read_save_note_request turns a JSON value into a request, and its errors name what
 * was wrong. Small builders at the top supply entries that single tests alter.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/time.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/models.hpp"

namespace {

using namespace services::notes;
using nlohmann::ordered_json;

NoteMetadata sample_entry() {
  NoteMetadata m;
  m.id = "id-1";
  // Quotes, a backslash, a slash, control characters and Chinese text in one title, with a
  // nanosecond time further down, put the writer's escaping and time format through their special
  // cases.
  m.title = "  计划 \"q\" \\ a/b \x01\t";
  m.file_name = "id-1_计划.md";
  m.category = "Work";
  m.created_at = *core::parse_rfc3339("2025-03-01T08:15:30Z");
  m.updated_at = *core::parse_rfc3339("2025-03-01T08:15:30.123456789Z");
  m.word_count = 12;
  m.preview = "line\nbreak \x1f";
  return m;
}

// category carries its own comma at the end and extra brings one at the start, so passing an empty
// category drops the key and still leaves valid JSON.
std::string entry_text(const std::string& extra = "", const std::string& category = "\"category\": \"\",") {
  return "{\"id\": \"a\", \"title\": \"T\", \"fileName\": \"a_T.md\", " + category +
         "\"createdAt\": \"2025-03-01T10:00:00+08:00\", \"updatedAt\": \"2025-03-01T08:15:30.5Z\", "
         "\"wordCount\": 3, \"preview\": \"p\"" + extra + "}";
}

// The values stand in the order of the keys, without names. The closing bracket is the last
// character, which the nine-value case cuts off to add one more value.
const std::string kPositional =
    "[\"a\", \"T\", \"a_T.md\", \"Work\", \"2025-03-01T08:00:00Z\", \"2025-03-01T08:00:00Z\", 3, \"p\"]";

TEST(MetadataFileText, MatchesThePrettyJsonOfTheRecord) {
  // No entry, one entry and two entries cover the brackets and the comma between entries; the
  // default NoteMetadata adds empty texts.
  for (const std::vector<NoteMetadata>& entries :
       {std::vector<NoteMetadata>{}, std::vector<NoteMetadata>{sample_entry()},
        std::vector<NoteMetadata>{sample_entry(), NoteMetadata{}}}) {
    auto text = metadata_file_text(entries);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), json_io::to_pretty_json(ordered_json(MetadataFile{entries})));
  }
}

// Long runs are scanned a word at a time, so an escape must be found at
// every offset within a word, in plain and multi-byte text alike.
TEST(MetadataFileText, EscapesACharacterAtEveryOffsetOfALongText) {
  for (const std::string filler : {"abcdefghijklmnopqrstu", "计划整理读书笔记"}) {
    // Besides characters that need an escape, the list has their neighbours, which do not: ! is
    // 0x21 and # is 0x23 around the quote at 0x22, [ is 0x5B and ] is 0x5D around the backslash at
    // 0x5C, and the space at 0x20 comes just after 0x1F. A range check off by one would show here.
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "!", "#", "[", "]"}) {
      // at counts bytes and includes both ends: the 21 letters give 22 places, and the 8 Chinese
      // characters of 3 bytes each give 25.
      for (size_t at = 0; at <= filler.size(); ++at) {
        NoteMetadata m = sample_entry();
        m.preview = filler.substr(0, at) + special + filler.substr(at);
        // A place inside a Chinese character splits it, and the text is no longer UTF-8, which the
        // writer refuses. Of the 25 places only the multiples of 3 from 0 to 24 remain, 9 in all.
        if (!core::is_valid_utf8(m.preview)) continue;
        EXPECT_EQ(metadata_file_text({m}).value(), json_io::to_pretty_json(ordered_json(MetadataFile{{m}})))
            << "byte " << static_cast<int>(special[0]) << " at " << at << " in " << filler;
      }
    }
  }
}

TEST(MetadataFileText, WritesKeysInOrderAndTimesWithShortestExactFraction) {
  const std::string text = metadata_file_text({sample_entry()}).value();
  // ordered_json keeps the keys in the order of the text; plain json would sort them and hide a
  // wrong order.
  const auto j = ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["notes"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "fileName", "category", "createdAt", "updatedAt",
                                            "wordCount", "preview"}));
  EXPECT_EQ(j["notes"][0]["createdAt"], "2025-03-01T08:15:30Z");
  EXPECT_EQ(j["notes"][0]["updatedAt"], "2025-03-01T08:15:30.123456789Z");
  EXPECT_NE(text.find("计划"), std::string::npos) << "non-ASCII text is written as UTF-8";
}

TEST(MetadataFileText, RefusesTextThatIsNotUtf8) {
  NoteMetadata m = sample_entry();
  m.title = "\xFF";
  auto text = metadata_file_text({m});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().code, "json");
}

TEST(NoteJson, KeysInOrderWithContentInPlaceOfPreview) {
  const Note n = note_from(sample_entry(), "body");
  const ordered_json j = n;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "fileName", "category", "createdAt", "updatedAt",
                                            "wordCount", "content"}));
  EXPECT_EQ(j["content"], "body");
}

TEST(ParseMetadataFile, AcceptsTheDocumentedForms) {
  struct Case {
    std::string name, text;
    size_t count;
  };
  // A record may be an object or an array of its fields in order. The root has the single field
  // notes, so its array form has one element, which is itself the list of entries.
  const std::vector<Case> cases = {
      {"empty list", "{\"notes\": []}", 0},
      {"other root keys ignored", "{\"v\": {\"x\": [1, 2]}, \"notes\": [" + entry_text() + "], \"w\": null}", 1},
      {"root as one-element array", "[[" + entry_text() + "]]", 1},
      {"entry as eight values", "{\"notes\": [" + kPositional + "]}", 1},
      {"category missing", "{\"notes\": [" + entry_text("", "") + "]}", 1},
      {"unknown entry keys ignored, even twice", "{\"notes\": [" + entry_text(", \"x\": 1, \"x\": [2]") + "]}", 1},
  };
  for (const auto& c : cases) {
    auto parsed = parse_metadata_file(c.text);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().debug();
    EXPECT_EQ(parsed.value().notes.size(), c.count) << c.name;
  }
}

TEST(ParseMetadataFile, ReadsValuesAndConvertsOffsetsToUtc) {
  auto parsed = parse_metadata_file("{\"notes\": [" + entry_text("", "") + ", " + kPositional + "]}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
  const auto& a = parsed.value().notes[0];
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.category, "");
  // 10:00 at +08:00 is 02:00 UTC. The fraction .5 is written as .500, while a whole second gets no
  // fraction.
  EXPECT_EQ(core::format_rfc3339(a.created_at), "2025-03-01T02:00:00Z");
  EXPECT_EQ(core::format_rfc3339(a.updated_at), "2025-03-01T08:15:30.500Z");
  EXPECT_EQ(a.word_count, 3u);
  EXPECT_EQ(parsed.value().notes[1].category, "Work");
}

TEST(ParseMetadataFile, RefusesWhatTheRulesRefuse) {
  auto with_entry = [](const std::string& entry) { return "{\"notes\": [" + entry + "]}"; };
  const std::string base = entry_text();
  // Changes the first place where from occurs. It must occur in base, since replace throws when
  // given the position find returns for no match. A removal takes one comma along, so the JSON
  // stays valid and only the missing key can cause the refusal.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return with_entry(s);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty text", ""},
      {"not JSON", "notes: []"},
      {"empty object", "{}"},
      {"notes twice", "{\"notes\": [], \"notes\": []}"},
      {"notes null", "{\"notes\": null}"},
      {"root array empty", "[]"},
      {"root array of two", "[[], []]"},
      {"root is a string", "\"notes\""},
      {"trailing text", "{\"notes\": []} x"},
      {"entry is a string", with_entry("\"a\"")},
      {"preview missing", replace(", \"preview\": \"p\"", "")},
      {"wordCount missing", replace("\"wordCount\": 3, ", "")},
      {"id missing", replace("\"id\": \"a\", ", "")},
      {"id twice", replace("\"id\": \"a\", ", "\"id\": \"a\", \"id\": \"b\", ")},
      {"category null", replace("\"category\": \"\"", "\"category\": null")},
      {"title a number", replace("\"title\": \"T\"", "\"title\": 5")},
      {"negative wordCount", replace("\"wordCount\": 3", "\"wordCount\": -1")},
      {"fractional wordCount", replace("\"wordCount\": 3", "\"wordCount\": 1.5")},
      {"wordCount as text", replace("\"wordCount\": 3", "\"wordCount\": \"3\"")},
      {"createdAt not a time", replace("\"2025-03-01T10:00:00+08:00\"", "\"yesterday\"")},
      {"updatedAt without zone", replace("\"2025-03-01T08:15:30.5Z\"", "\"2025-03-01T08:15:30\"")},
      {"seven values", with_entry("[\"a\", \"T\", \"a_T.md\", \"\", \"2025-03-01T08:00:00Z\", \"2025-03-01T08:00:00Z\", 3]")},
      {"nine values", with_entry(kPositional.substr(0, kPositional.size() - 1) + ", 1]")},
  };
  for (const auto& [name, text] : cases) {
    auto parsed = parse_metadata_file(text);
    EXPECT_FALSE(parsed.ok()) << name;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error().code, "json") << name;
    }
  }
}

}  // namespace

namespace {

TEST(ReadSaveNoteRequest, AcceptsObjectsAndTwoOrThreeStrings) {
  using nlohmann::json;
  struct Case {
    json value;
    std::string title, content, category;
    // Absent and empty differ here: without seenCategory the optional has no value, and with an
    // empty one it holds an empty string. A missing category, in contrast, simply reads as empty.
    std::optional<std::string> seen = std::nullopt;
  };
  const std::vector<Case> cases = {
      {json{{"title", "t"}, {"content", "c"}}, "t", "c", ""},
      {json{{"title", " t "}, {"content", ""}, {"category", "W"}, {"extra", 1}}, " t ", "", "W"},
      {json{{"title", "t"}, {"content", "c"}, {"category", "W"}, {"seenCategory", "W"}}, "t", "c", "W", "W"},
      {json{{"title", "t"}, {"content", "c"}, {"seenCategory", ""}}, "t", "c", "", ""},
      {json::array({"t", "c"}), "t", "c", ""},
      {json::array({"t", "c", "W"}), "t", "c", "W"},
  };
  for (const auto& c : cases) {
    auto r = services::notes::read_save_note_request(c.value);
    ASSERT_TRUE(r.ok()) << c.value.dump() << ": " << r.error().debug();
    EXPECT_EQ(r.value().title, c.title);
    EXPECT_EQ(r.value().content, c.content);
    EXPECT_EQ(r.value().category, c.category);
    EXPECT_EQ(r.value().seen_category, c.seen) << c.value.dump();
  }
}

TEST(ReadSaveNoteRequest, RefusesOtherShapesNamingTheProblem) {
  using nlohmann::json;
  // The expected text only has to occur somewhere in the message. The empty one, for four values,
  // occurs in every message, so that row checks just the failure and its code. Both category keys
  // may be left out, but null does not count as leaving them out.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"content", "c"}}, "missing field `title`"},
      {json{{"title", "t"}}, "missing field `content`"},
      {json{{"title", 1}, {"content", "c"}}, "invalid type: integer `1`, expected a string"},
      {json{{"title", "t"}, {"content", "c"}, {"category", nullptr}}, "invalid type: null, expected a string"},
      {json{{"title", "t"}, {"content", "c"}, {"seenCategory", nullptr}}, "invalid type: null, expected a string"},
      {json::array({"t"}), "invalid length 1, expected struct SaveNoteRequest with 3 elements"},
      {json::array({"t", "c", "W", "x"}), ""},
      {json("text"), "expected struct SaveNoteRequest"},
      {json(5), "expected struct SaveNoteRequest"},
  };
  for (const auto& [value, message] : cases) {
    auto r = services::notes::read_save_note_request(value);
    ASSERT_FALSE(r.ok()) << value.dump();
    EXPECT_EQ(r.error().code, "json");
    EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
  }
}

}  // namespace
