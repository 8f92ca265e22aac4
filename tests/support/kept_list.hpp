#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services/notes/note_store.hpp"

namespace test_support {

// Waits until the store hands out the note list it made before. Until the
// note directories' times are older than a tick of their clock, a change
// could hide in them, and every list looks at the files again.
inline void until_the_list_is_kept(const services::notes::NoteStore& store) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto first = store.read_list();
    auto second = store.read_list();
    ASSERT_TRUE(first.ok() && second.ok());
    if (first.value() == second.value()) return;
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "every list was made anew";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test_support
