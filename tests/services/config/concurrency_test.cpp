/*
 * Lets eight writers load and save through one shared store while a reader keeps parsing the file
 * straight from disk. Failures are counted in atomics and checked after all the threads have
 * joined, so the assertions run on the main thread. A first load creates the file before any
 * thread starts, which gives the reader something to parse from its first pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sandbox.hpp"
#include "services/notes/config.hpp"
#include "services/notes/note_store.hpp"

namespace sn = services::notes;
using config_test::read_file;
namespace fs = std::filesystem;

class ConfigConcurrency : public config_test::SandboxTest {};

// Loads run on the main thread and on workers at once; every write shares
// the writer's temporary file, so without one lock around loads and saves
// two writers would tear each other's file.
TEST_F(ConfigConcurrency, ManyThreadsLoadingAndSavingLeaveAFileThatAlwaysParses) {
  auto store = sn::default_store();
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(store->load_config().ok());

  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> reads{0};

  std::thread reader([&] {
    while (!done) {
      const std::string text = read_file(store->config_path());
      if (!sn::read_app_config(text).ok()) ++failures;
      ++reads;
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto loaded = store->load_config();
        if (!loaded.ok()) {
          ++failures;
          continue;
        }
        sn::AppConfig changed = *loaded;
        // Font sizes run from 8 to 30, and the shortcut's length, t * 40 + i, differs for every
        // save, from 0 to 319. Files therefore vary in size, and a mixture of two writes is likely
        // to fail to parse.
        changed.font_size = static_cast<std::uint32_t>(8 + (t * kRounds + i) % 23);
        // Gives 0 to 11, so some saves lie outside the range 1 to 8 that the final check expects.
        changed.tab_indent_size = static_cast<std::uint32_t>(i % 12);
        changed.toggle_visibility_shortcut = std::string(static_cast<std::size_t>(t * 40 + i), 'x');
        if (!store->save_config(changed).ok()) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  // Set after the workers have joined, so that the reader covers the whole writing phase.
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  auto final_record = sn::read_app_config(read_file(store->config_path()));
  ASSERT_TRUE(final_record.ok()) << final_record.error().message;
  EXPECT_GE(final_record->tab_indent_size, 1u);
  EXPECT_LE(final_record->tab_indent_size, 8u);
  EXPECT_FALSE(fs::exists(config_dir / "config.json.tmp"));
}
