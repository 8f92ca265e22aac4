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
#include <new>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "app/dispatcher.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "fakes.hpp"
#include "services/notes/models.hpp"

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

TEST(ListAnswer, ALongListCostsAboutItsTextNotATreeOfIt) {
  TempDir tmp;
  setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (tmp.path() / "config").c_str(), 1);
  setenv("TAMSEL_QUIREPAD_DATA_DIR", (tmp.path() / "data").c_str(), 1);
  FakeContext fakes;
  app::Dispatcher dispatcher{fakes.ctx, app::application_commands()};
  auto send = [&](const char* held) {
    framework::InvokeRequest request;
    request.command = "notes_list";
    request.args = nlohmann::json::object();
    request.window_label = "main";
    if (held) request.headers["x-list-since"] = held;
    auto answer = std::make_shared<TextKeeper>();
    dispatcher.dispatch(request, answer);
    fakes.tasks.run_all();
    return answer->text;
  };

  // The store's own first note shows where note files go; thousands more
  // beside it, with previews as long as a store's usually are.
  framework::InvokeRequest create;
  create.command = "notes_create";
  create.args = {{"request", {{"title", "first"}, {"content", "first"}}}};
  create.window_label = "main";
  dispatcher.dispatch(create, std::make_shared<TextKeeper>());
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
