#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "../../support/files.hpp"
#include "../../support/temp_dir.hpp"
#include "services/notes/note_store.hpp"

namespace store_test {

namespace fs = std::filesystem;
using services::notes::NoteStore;
using services::notes::SaveNoteRequest;

// One private home per test process, set before anything asks GIO where the
// trash is (GIO remembers the data directory from its first use).
const fs::path& process_home();

inline fs::path trash_files_dir() { return process_home() / "share" / "Trash" / "files"; }

using test_support::read_file;
using test_support::write_file;

// Names in a directory (files and directories), empty when it is missing.
inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    out.insert(it->path().filename().string());
  }
  return out;
}

// A fresh configuration and data directory per test, and an empty trash.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(process_home() / "share" / "Trash", ec);
    store.config_dir = tmp.path() / "config";
    store.data_dir = tmp.path() / "data";
  }

  fs::path notes() const { return store.data_dir / "notes"; }

  nlohmann::ordered_json index_json() const {
    return nlohmann::ordered_json::parse(read_file(store.data_dir / "metadata.json"));
  }

  services::notes::Note create(const std::string& title, const std::string& content, const std::string& category = "") {
    auto note = store.create_note(SaveNoteRequest{title, content, category});
    if (!note.ok()) ADD_FAILURE() << note.error().debug();
    return note.ok() ? note.value() : services::notes::Note{};
  }

  std::set<std::string> trashed() const { return names_in(trash_files_dir()); }

  test_support::TempDir tmp;
  NoteStore store;
};

}  // namespace store_test

// Asserts a failed result carries the given code.
#define EXPECT_APP_ERROR(result, expected_code)                                   \
  do {                                                                            \
    const auto& r_ = (result);                                                    \
    ASSERT_FALSE(r_.ok()) << "expected " << expected_code;                        \
    EXPECT_EQ(r_.error().code, expected_code) << r_.error().debug();              \
  } while (0)
