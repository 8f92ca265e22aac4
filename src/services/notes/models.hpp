#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

// The root of "metadata.json".
struct MetadataFile {
  std::vector<NoteMetadata> notes;
};

}  // namespace services::notes
