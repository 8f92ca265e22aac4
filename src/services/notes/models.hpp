#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/time.hpp"

namespace services::notes {

// One note's entry in "metadata.json". Member order is the JSON key order.
struct NoteMetadata {
  std::string id;
  std::string title;
  std::string file_name;
  std::string category;  // empty: uncategorised
  core::Timestamp created_at{};
  core::Timestamp updated_at{};
  std::uint64_t word_count = 0;
  std::string preview;

  bool operator==(const NoteMetadata&) const = default;
};

// A note with its content, as read, created, updated and imported.
struct Note {
  std::string id;
  std::string title;
  std::string file_name;
  std::string category;
  core::Timestamp created_at{};
  core::Timestamp updated_at{};
  std::uint64_t word_count = 0;
  std::string content;

  bool operator==(const Note&) const = default;
};

// What the page sends to create or update a note.
struct SaveNoteRequest {
  std::string title;
  std::string content;
  std::string category;
  // The category the sending window believed the note had. A window whose
  // list may be behind the index names it: when it equals `category`, the
  // window chose no category of its own and an update keeps the note where
  // the index has it now.
  std::optional<std::string> seen_category;
};

// The root of "metadata.json".
struct MetadataFile {
  std::vector<NoteMetadata> notes;
};

// The notes whose files are there, newest first, as entries of the index
// they were read from: a list of ten thousand is ten thousand pointers.
struct NoteList {
  std::shared_ptr<const std::vector<NoteMetadata>> index;
  std::vector<const NoteMetadata*> notes;
};

// The note with its content, from its index entry.
Note note_from(const NoteMetadata& entry, std::string content);

// JSON forms, keys in member order, times as RFC 3339 UTC texts.
void to_json(nlohmann::ordered_json& j, const NoteMetadata& m);
void to_json(nlohmann::ordered_json& j, const Note& n);
void to_json(nlohmann::ordered_json& j, const MetadataFile& f);

// The text of "metadata.json" without its final line feed: the same bytes
// as the pretty form of to_json, written straight from the entries because
// a large index is rewritten on every save. Fails with "json" for a text
// that is not valid UTF-8.
core::Result<std::string> metadata_file_text(const std::vector<NoteMetadata>& entries);

// Reads the text of "metadata.json": the root object with its "notes"
// array (or that array alone inside a one-element array), entries as
// objects with every member required but "category", or as arrays of the
// eight values; a member named twice, a value of the wrong type or an
// unreadable time fails the whole read with a "json" record.
core::Result<MetadataFile> parse_metadata_file(std::string_view text);

// Reads the page's request record: an object with "title" and "content"
// (strings) and optional strings "category" and "seenCategory", or an array
// of two or three strings (title, content, category). The failure ("json") names what did not fit.
core::Result<SaveNoteRequest> read_save_note_request(const nlohmann::json& value);

}  // namespace services::notes
