/*
 * Converts note records to JSON and back. Writing has two routes that must agree byte for byte:
 * the to_json overloads, and metadata_file_text(), which builds the index text by hand. Reading
 * goes through a strict reader, where a field table assigns each member an index and a callback
 * stores the value under that index. A new index member therefore has to be added to the shared or
 * own keys, the hand-written text, the field table and the switch in read_entry() together.
 */
#include "services/notes/models.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace services::notes {

using nlohmann::ordered_json;

// The values are matched to the members of Note by position. Several neighbours are strings, so
// reordering them there would still compile and silently swap values.
Note note_from(const NoteMetadata& entry, std::string content) {
  return Note{entry.id,         entry.title,      entry.file_name,  entry.category,
              entry.created_at, entry.updated_at, entry.word_count, std::move(content)};
}

namespace {

// The members an index entry and a full note share, in their order.
template <class Record>
ordered_json shared_members(const Record& r) {
  // ordered_json keeps keys in the order they are inserted, so these assignments fix the order in
  // the output; callers add their own last key afterwards.
  ordered_json j = ordered_json::object();
  j["id"] = r.id;
  j["title"] = r.title;
  j["fileName"] = r.file_name;
  j["category"] = r.category;
  j["createdAt"] = core::format_rfc3339(r.created_at);
  j["updatedAt"] = core::format_rfc3339(r.updated_at);
  j["wordCount"] = r.word_count;
  return j;
}

}  // namespace

void to_json(ordered_json& j, const NoteMetadata& m) {
  j = shared_members(m);
  j["preview"] = m.preview;
}

void to_json(ordered_json& j, const Note& n) {
  j = shared_members(n);
  j["content"] = n.content;
}

void to_json(ordered_json& j, const MetadataFile& f) {
  ordered_json notes = ordered_json::array();
  // Each entry is converted by the NoteMetadata overload above.
  for (const auto& m : f.notes) notes.push_back(m);
  j = ordered_json::object();
  j["notes"] = std::move(notes);
}

namespace {

// Whether any of the eight bytes at `p` is below U+0020, a quotation mark or
// a reverse solidus: the bytes a JSON string must escape.
bool may_need_escape(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  // memcpy reads the word from any alignment. The byte order does not matter, as the question is
  // only whether some byte matches.
  std::memcpy(&w, p, 8);
  const auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // Subtracting 0x20 from each byte sets the top bit of those below it: 0x0A becomes 0xEA, while
  // 0x41 becomes 0x21. Masking with ~w leaves out bytes that had the top bit already, so
  // multi-byte UTF-8 text does not count. A borrow may mark a neighbour too, but only when a real
  // match caused it.
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  // The exclusive or turns each byte equal to the sought character into zero, which the lambda
  // then detects.
  return (below_space | has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\'))) != 0;
}

// JSON string escaping as the pretty writer does it: only the quotation
// mark, the reverse solidus and control characters below U+0020.
void append_json_string(std::string& out, const std::string& s) {
  out += '"';
  // Everything before this position is already in the output. For a"b the quotation mark at 1
  // flushes "a" and moves the start to 2, and the final append adds "b".
  size_t run = 0;  // start of the pending run that needs no escape
  for (size_t i = 0; i < s.size(); ++i) {
    // An index is mostly text that needs no escape; it is passed over
    // eight bytes at a time, and a word that may hold one goes bytewise.
    while (i + 8 <= s.size() && !may_need_escape(s.data() + i)) i += 8;
    // The eight-byte steps can land exactly on the end, where no character is left to examine.
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  // After an escape in last place the run starts at s.size(), which append accepts and adds
  // nothing for.
  out.append(s, run, std::string::npos);
  out += '"';
}

// The key is written without escaping, so it must be a plain literal. The last member takes no
// comma, which JSON forbids before a closing brace.
void append_member(std::string& out, const char* key, const std::string& value, bool last = false) {
  out += "      \"";
  out += key;
  out += "\": ";
  append_json_string(out, value);
  out += last ? "\n" : ",\n";
}

}  // namespace

core::Result<std::string> metadata_file_text(const std::vector<NoteMetadata>& entries) {
  // The pretty form puts an empty array on one line, which the general path below would not.
  if (entries.empty()) return std::string("{\n  \"notes\": []\n}");
  std::string out;
  // A rough estimate that saves reallocations; longer entries simply make the string grow.
  out.reserve(entries.size() * 320 + 32);
  out += "{\n  \"notes\": [\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const NoteMetadata& m = entries[i];
    // append_json_string() copies bytes from 0x80 up unchecked, so invalid text has to be stopped
    // here. The id may itself be the invalid one, hence its lossy form in the message.
    for (const std::string* text : {&m.id, &m.title, &m.file_name, &m.category, &m.preview}) {
      if (!core::is_valid_utf8(*text)) {
        return core::AppError::json("invalid UTF-8 text in the entry of note " + core::to_lossy_utf8(m.id));
      }
    }
    out += "    {\n";
    append_member(out, "id", m.id);
    append_member(out, "title", m.title);
    append_member(out, "fileName", m.file_name);
    append_member(out, "category", m.category);
    append_member(out, "createdAt", core::format_rfc3339(m.created_at));
    append_member(out, "updatedAt", core::format_rfc3339(m.updated_at));
    out += "      \"wordCount\": ";
    out += std::to_string(m.word_count);
    out += ",\n";
    append_member(out, "preview", m.preview, true);
    out += i + 1 < entries.size() ? "    },\n" : "    }\n";
  }
  out += "  ]\n}";
  return out;
}

namespace {

namespace sj = core::strict_json;

// A field's position here is the index that read_entry() switches on; reordering one without the
// other would store values in the wrong members.
constexpr sj::FieldSpec kEntryFields[] = {
    {"id", true, true},         {"title", true, true},     {"fileName", true, true},  {"category", false, false},
    {"createdAt", true, true},  {"updatedAt", true, true}, {"wordCount", true, true}, {"preview", true, true},
};

// The output is assigned only after the text has parsed; on failure the reader holds the message.
bool read_time(sj::Reader& reader, core::Timestamp& out) {
  std::string text;
  if (!reader.read_string(text)) return false;
  const auto t = core::parse_rfc3339(text);
  if (!t) return reader.fail("invalid date-time \"" + text + "\", expected an RFC 3339 date-time");
  out = *t;
  return true;
}

bool read_entry(sj::Reader& reader, NoteMetadata& m) {
  std::vector<bool> present;
  return sj::read_struct(reader, "struct NoteMetadata", kEntryFields, [&](size_t field) {
    switch (field) {
      case 0: return reader.read_string(m.id);
      case 1: return reader.read_string(m.title);
      case 2: return reader.read_string(m.file_name);
      // When "category" is absent this case does not run, and the member keeps its empty default,
      // meaning uncategorised.
      case 3: return reader.read_string(m.category);
      case 4: return read_time(reader, m.created_at);
      case 5: return read_time(reader, m.updated_at);
      case 6: return reader.read_u64(m.word_count);
      default: return reader.read_string(m.preview);
    }
  }, present);
}

constexpr sj::FieldSpec kRootFields[] = {{"notes", true, true}};

constexpr sj::FieldSpec kRequestFields[] = {{"title", true, true},
                                           {"content", true, true},
                                           {"category", false, false},
                                           {"seenCategory", false, false}};
// The positional form predates "seenCategory" and stays at three strings.
constexpr std::span<const sj::FieldSpec> kRequestArrayFields(kRequestFields, 3);

}  // namespace

core::Result<MetadataFile> parse_metadata_file(std::string_view text) {
  MetadataFile file;
  sj::Reader reader(text);
  std::vector<bool> present;
  const bool ok = sj::read_struct(reader, "struct MetadataFile", kRootFields, [&](size_t) {
    file.notes.clear();
    return reader.read_array("a sequence", [&](size_t) {
      // The entry is appended first and filled in place. If reading it fails, the whole file
      // record is dropped, so a half-filled entry never reaches the caller.
      file.notes.emplace_back();
      return read_entry(reader, file.notes.back());
    });
  }, present);
  if (!ok || !reader.finish()) return core::AppError::json(reader.error().text());
  return file;
}

core::Result<SaveNoteRequest> read_save_note_request(const nlohmann::json& value) {
  SaveNoteRequest request;
  auto error = sj::read_parsed(value, [&](sj::Reader& reader) {
    std::vector<bool> present;
    // The array form is read with the first three fields only, so "seenCategory" can be given in
    // the object form alone.
    const auto fields = value.is_array() ? kRequestArrayFields : std::span<const sj::FieldSpec>(kRequestFields);
    return sj::read_struct(reader, "struct SaveNoteRequest", fields, [&](size_t field) {
      switch (field) {
        case 0: return reader.read_string(request.title);
        case 1: return reader.read_string(request.content);
        case 2: return reader.read_string(request.category);
        // emplace() makes the optional hold a value, so an empty string that was sent stays
        // distinct from a member left out.
        default: return reader.read_string(request.seen_category.emplace());
      }
    }, present);
  });
  if (error) return core::AppError::json(error->text());
  return request;
}

}  // namespace services::notes
