#include "desktop/runtime_state.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RuntimeState, HiddenLabelsAreTakenOnce) {
  desktop::RuntimeState state;
  EXPECT_FALSE(state.quitting.load());
  EXPECT_FALSE(state.take_hidden_window_labels().has_value());

  state.store_hidden_window_labels({"main", "notepad-1", "tile-a"});
  EXPECT_TRUE(state.windows_hidden.load());
  auto taken = state.take_hidden_window_labels();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (std::vector<std::string>{"main", "notepad-1", "tile-a"}));
  EXPECT_FALSE(state.windows_hidden.load());
  EXPECT_FALSE(state.take_hidden_window_labels().has_value());

  // A later store replaces, never adds to, what was hidden before.
  state.store_hidden_window_labels({"tile-a"});
  state.store_hidden_window_labels({"main"});
  EXPECT_EQ(*state.take_hidden_window_labels(), std::vector<std::string>{"main"});
}

}  // namespace
