// Times the commands the page calls most against their floor: the
// file work each of them cannot avoid (the same bytes read, the same bytes
// written with the same syncs), measured in the same run on the same disk.
//
//   notes_bench [ROUNDS]      (prints one line per command and store size)
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"

namespace fs = std::filesystem;
using services::notes::NoteMetadata;
using services::notes::NoteStore;

namespace {

template <class T>
T must(core::Result<T> r, const char* what) {
  if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error().display());
  return std::move(r).value();
}

void must(core::Status s, const char* what) {
  if (!s.ok()) throw std::runtime_error(std::string(what) + ": " + s.error().display());
}

std::string note_text(size_t i, int version) {
  std::string text = "# Note " + std::to_string(i) + "\n\nversion " + std::to_string(version % 10) + "\n";
  while (text.size() < 600) text += "Some words of an ordinary note, 中文也有一些。 ";
  return text;
}

// A store of `count` notes written directly, as if created one by one.
NoteStore make_store(const fs::path& root, size_t count) {
  NoteStore store{root / "config", root / "data"};
  std::vector<NoteMetadata> entries;
  entries.reserve(count);
  const core::Timestamp start = core::now_utc();
  for (size_t i = 0; i < count; ++i) {
    NoteMetadata m;
    m.id = core::new_uuid_v4();
    m.title = "Note " + std::to_string(i);
    m.category = i % 4 == 0 ? "" : "Category " + std::to_string(i % 4);
    m.file_name = NoteStore::file_name_for(m.id, m.title);
    m.created_at = m.updated_at = start + std::chrono::milliseconds(i);
    const std::string text = note_text(i, 0);
    m.word_count = services::notes::count_words(text);
    m.preview = services::notes::preview(text);
    const fs::path path = store.note_path_in_category(m.file_name, m.category);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    entries.push_back(std::move(m));
  }
  must(NoteStore::save_metadata(store.data_dir, entries), "save index");
  must(store.ensure_storage(), "ensure storage");
  return store;
}

double median_ms(int rounds, const std::function<void(int)>& body) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    body(r);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* op, size_t count, double store_ms, double floor_ms) {
  std::printf("%-15s %6zu notes   store %9.3f ms   floor %9.3f ms   ratio %6.2f\n", op, count, store_ms, floor_ms,
              store_ms / floor_ms);
  std::fflush(stdout);
}

void bench(const fs::path& root, size_t count, int rounds) {
  const NoteStore store = make_store(root, count);
  const auto entries = must(store.load_metadata(), "load");
  const fs::path index = store.metadata_path();
  const fs::path config = store.config_path();

  // notes_list, against reading the index and the configuration and one
  // existence test per note: asked again with nothing changed, and after
  // a save (a new index, a directory changed) where the files are looked
  // at again.
  const double list_floor = median_ms(rounds, [&](int) {
    must(services::notes::read_utf8_file(config), "read config");
    must(services::notes::read_utf8_file(index), "read index");
    struct stat st;
    for (const auto& m : entries) ::stat(store.note_path_in_category(m.file_name, m.category).c_str(), &st);
  });
  must(store.read_list(), "list");
  const double list_ms = median_ms(rounds, [&](int) { must(store.read_list(), "list"); });
  report("notes_list", count, list_ms, list_floor);
  std::vector<double> saved_times;
  for (int r = 0; r < rounds; ++r) {
    const NoteMetadata& m = entries[(static_cast<size_t>(r) * 7919) % entries.size()];
    must(store.update_note(m.id, {m.title, note_text(std::stoul(m.title.substr(5)), r + 1), m.category}), "save");
    saved_times.push_back(median_ms(1, [&](int) { must(store.read_list(), "list"); }));
  }
  std::sort(saved_times.begin(), saved_times.end());
  report("list_after_save", count, saved_times[saved_times.size() / 2], list_floor);

  // notes_get: the same two files and the note itself.
  auto pick = [&](int r) -> const NoteMetadata& { return entries[(static_cast<size_t>(r) * 7919) % entries.size()]; };
  const double get_ms = median_ms(rounds, [&](int r) { must(store.read_note(pick(r).id), "get"); });
  const double get_floor = median_ms(rounds, [&](int r) {
    must(services::notes::read_utf8_file(config), "read config");
    must(services::notes::read_utf8_file(index), "read index");
    must(services::notes::read_utf8_file(store.note_path_in_category(pick(r).file_name, pick(r).category)), "read");
  });
  report("notes_get", count, get_ms, get_floor);

  // notes_file_stat, which an open note runs every second: a look at the
  // index's version and one at the note file, nothing read.
  const double stat_ms = median_ms(rounds, [&](int r) {
    must(json_io::stat_version(must(store.note_file(pick(r).id), "note file")), "stat");
  });
  const double stat_floor = median_ms(rounds, [&](int r) {
    must(json_io::stat_version(index), "stat index");
    must(json_io::stat_version(store.note_path_in_category(pick(r).file_name, pick(r).category)), "stat note");
  });
  report("notes_file_stat", count, stat_ms, stat_floor);

  // notes_update with the same title: both files replaced atomically, each
  // with a file and a directory sync, after reading what the store reads.
  const double update_ms = median_ms(rounds, [&](int r) {
    const NoteMetadata& m = pick(r);
    const size_t number = std::stoul(m.title.substr(5));
    must(store.update_note(m.id, {m.title, note_text(number, r + 1), m.category}), "update");
  });
  const double update_floor = median_ms(rounds, [&](int r) {
    const NoteMetadata& m = pick(r);
    const size_t number = std::stoul(m.title.substr(5));
    must(services::notes::read_utf8_file(config), "read config");
    const std::string bytes = must(services::notes::read_utf8_file(index), "read index");
    must(json_io::write_bytes_atomic(store.note_path_in_category(m.file_name, m.category), note_text(number, r + 1)),
         "write note");
    must(json_io::write_bytes_atomic(index, bytes), "write index");
  });
  report("notes_update", count, update_ms, update_floor);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::string tmpl = (fs::temp_directory_path() / "qp-notes-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  // Keep the run away from the user's own trash and configuration.
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  int status = 0;
  try {
    for (size_t count : {1000, 10000}) bench(root / std::to_string(count), count, rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "notes_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
