#pragma once

#include <gtest/gtest.h>

namespace test_support {

// One row of a table of asset choices: the row names the asset chosen, or
// leaves `chosen` empty where the choice fails with its `code` and `details`.
template <class Result, class Row>
void expect_choice(const Result& r, const Row& row) {
  if (row.chosen.empty()) {
    ASSERT_FALSE(r.ok()) << row.name;
    EXPECT_EQ(r.error().code, row.code) << row.name;
    EXPECT_EQ(r.error().details, row.details) << row.name;
  } else {
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error().message;
    EXPECT_EQ(r->name, row.chosen) << row.name;
  }
}

}  // namespace test_support
