// What answering a long note list costs the heap while it runs. Every
// allocation through operator new is counted in this test program, so the
// most bytes alive at once during one answer can be set against the
// answer's own size.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "app/dispatcher.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "fakes.hpp"
#include "services/notes/models.hpp"
#include "services/notes/note_store.hpp"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> most{0};

void count_in(void* p) {
  const std::size_t now = live += malloc_usable_size(p);
  for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  count_in(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Keeps the answer as the page would get it: text either way.
class TextKeeper : public framework::Responder {
 public:
  void resolve(nlohmann::ordered_json value) override { text = framework::to_json_text(value); }
  void resolve_text(std::string json) override { text = std::move(json); }
  void reject(nlohmann::ordered_json error) override { ADD_FAILURE() << error.dump(); }
  std::string text;
};

// A store of its own with one note the application made, and the list
// answered as a window asks for it.
class ListAnswer : public ::testing::Test {
 protected:
  struct Dirs {
    explicit Dirs(const TempDir& tmp) {
      setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (tmp.path() / "config").c_str(), 1);
      setenv("TAMSEL_QUIREPAD_DATA_DIR", (tmp.path() / "data").c_str(), 1);
    }
  };

  void SetUp() override {
    framework::InvokeRequest create;
    create.command = "notes_create";
    create.args = {{"request", {{"title", "first"}, {"content", "first"}}}};
    create.window_label = "main";
    dispatcher.dispatch(create, std::make_shared<TextKeeper>());
  }

  // `held`: the list version the window names, none for the bare list.
  std::string send(const char* held) {
    framework::InvokeRequest request;
    request.command = "notes_list";
    request.args = nlohmann::json::object();
    request.window_label = "main";
    if (held) request.headers["x-list-since"] = held;
    auto answer = std::make_shared<TextKeeper>();
    dispatcher.dispatch(request, answer);
    fakes.tasks.run_all();
    return answer->text;
  }

  TempDir tmp;
  Dirs dirs{tmp};
  FakeContext fakes;
  app::Dispatcher dispatcher{fakes.ctx, app::application_commands()};
};

TEST_F(ListAnswer, ALongListCostsAboutItsTextNotATreeOfIt) {
  // The store's own first note shows where note files go; thousands more
  // beside it, with previews as long as a store's usually are.
  fs::path notes_dir;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "data")) {
    if (e.path().extension() == ".md") notes_dir = e.path().parent_path();
  }
  ASSERT_FALSE(notes_dir.empty());
  std::vector<services::notes::NoteMetadata> entries;
  for (int i = 0; i < 4000; ++i) {
    services::notes::NoteMetadata m;
    m.id = core::new_uuid_v4();
    m.title = "笔记 " + std::to_string(i);
    m.file_name = m.id + ".md";
    m.created_at = m.updated_at = core::now_utc();
    m.word_count = 120;
    for (int k = 0; k < 13; ++k) m.preview += "预览";
    write_file(notes_dir / m.file_name, "# " + m.title + "\n");
    entries.push_back(std::move(m));
  }
  auto text = services::notes::metadata_file_text(entries);
  ASSERT_TRUE(text.ok());
  write_file(tmp.path() / "data" / "metadata.json", text.value() + "\n");
  entries.clear();
  entries.shrink_to_fit();

  struct Row {
    const char* what;
    const char* held;  // the list version the window names
  };
  for (const Row& row : {Row{"a window that names no version", nullptr},
                         Row{"a window whose version this run never gave", "gone-1"}}) {
    SCOPED_TRACE(row.what);
    ASSERT_GT(send(row.held).size(), 1'000'000u);  // the index read and kept as it will be
    const std::size_t before = live;
    most = before;
    const std::string answer = send(row.held);
    const std::size_t cost = most - before - answer.capacity();
    // The store's entries are copied for the answer and the text grows as
    // it is written: about one and a half times the text. Built as a tree
    // first, the answer takes well over three times it.
    EXPECT_LT(cost, 5 * answer.size() / 2) << "bytes alive at most " << cost << " for an answer of " << answer.size();
  }
}

}  // namespace

namespace {

// The whole list as the JSON library itself would write what the store lists.
std::string library_text(const std::vector<services::notes::NoteMetadata>& notes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& note : notes) list.push_back(note);
  return framework::to_json_text(list);
}

}  // namespace

// Texts a string writer gets wrong: quotation marks, reverse solidi, every
// control character, characters beyond the BMP, line and paragraph
// separators, bytes that are no UTF-8 in names taken from disk, a title far
// longer than a buffer, and no entries at all.
TEST_F(ListAnswer, SaysExactlyWhatTheJsonLibraryWouldOfTheSameList) {
  auto store = services::notes::default_store();
  ASSERT_TRUE(store.ok());
  const fs::path notes_dir = store.value().notes_dir();
  const fs::path index = store.value().metadata_path();

  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  auto entry = [](std::string title, std::string category, std::string preview) {
    services::notes::NoteMetadata m;
    m.id = core::new_uuid_v4();
    m.title = std::move(title);
    m.file_name = m.id + ".md";
    m.category = std::move(category);
    m.created_at = m.updated_at = core::now_utc();
    m.preview = std::move(preview);
    return m;
  };
  const std::vector<services::notes::NoteMetadata> odd = {
      entry("say \"hi\" to C:\\dir\\", "\"quoted\" cat", "tab\there\nnew line\r\n"),
      entry("controls " + controls + "\x7f", "", controls),
      entry("🎉 party 𝄞 \u2028\u2029 end", "表情 😀", "😀😀😀"),
      entry(std::string(100'000, 'x') + "\"", "", std::string(3000, '\\')),
  };

  struct Row {
    const char* what;
    std::function<void()> store_as;
    std::size_t listed;
  };
  const Row rows[] = {
      {"an index holding such texts",
       [&] {
         for (const auto& m : odd) {
           const fs::path dir = m.category.empty() ? notes_dir : notes_dir / m.category;
           fs::create_directories(dir);
           write_file(dir / m.file_name, "body\n");
         }
         auto text = services::notes::metadata_file_text(odd);
         ASSERT_TRUE(text.ok()) << text.error().message;
         write_file(index, text.value() + "\n");
       },
       odd.size()},
      {"files another program left, the index made again from them",
       [&] {
         fs::remove_all(notes_dir);
         write_file(notes_dir / "a\"b c\t😀.md", "# title \"q\" \\ \xe2\x82\n\xff body");
         write_file(notes_dir / "cat \"x\" 😀" / "🎉\x01.md", "# 𝄞\x1f\n");
         // No name the page could send back reaches this one: it is not listed.
         write_file(notes_dir / "bad\xff.md", "# bad\n");
         fs::remove(index);
       },
       2},
      {"no notes at all",
       [&] {
         fs::remove_all(notes_dir);
         fs::create_directories(notes_dir);
         fs::remove(index);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.store_as();
    const std::string bare = send(nullptr);
    auto listed = services::notes::default_store().value().list_notes();
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    ASSERT_EQ(listed.value().size(), row.listed);
    EXPECT_EQ(bare, library_text(listed.value()));
    // A window whose version is unknown gets the same list inside the versioned form.
    const std::string whole = send("gone-1");
    const auto parsed = nlohmann::ordered_json::parse(whole);
    EXPECT_EQ(whole, framework::to_json_text(
                         nlohmann::ordered_json{{"version", parsed["version"]}, {"notes", nlohmann::ordered_json::parse(bare)}}));
  }
}
