/*
 * Pins the exact output of the application's error type: its JSON, its display and debug texts,
 * its named constructors and its conversion from a system error code. The comparisons are of whole
 * strings, so a change in wording, key order or spacing fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app_error.hpp"

using core::AppError;

TEST(AppError, NewSerialisesCodeAndMessageOnly) {
  auto j = AppError("io", "boom").to_json();
  // Without details the key is left out altogether, not written as an empty object.
  EXPECT_EQ(j.dump(), R"({"code":"io","message":"boom"})");
}

TEST(AppError, WithDetailReplacesSameKeyAndOrdersKeys) {
  auto e = AppError("x", "y").with_detail("k", "1").with_detail("k", "2");
  EXPECT_EQ(e.details.size(), 1u);
  EXPECT_EQ(e.details.at("k"), "2");
  auto both = AppError("x", "y").with_detail("zeta", "1").with_detail("alpha", "2");
  // "zeta" was added first but "alpha" is written first: the output follows the keys, not the
  // order of the calls.
  EXPECT_EQ(both.to_json().dump(),
            R"({"code":"x","message":"y","details":{"alpha":"2","zeta":"1"}})");
}

TEST(AppError, NamedConstructors) {
  struct Row {
    AppError error;
    const char* code;
    const char* message;
    const char* detail_key;
    const char* detail_value;
  };
  // Names go into the message as given: an empty id leaves two spaces in a row, and " a " keeps
  // its blanks.
  const Row rows[] = {
      {AppError::note_not_found("abc"), "noteNotFound", "Note abc was not found", "noteId", "abc"},
      {AppError::note_not_found(""), "noteNotFound", "Note  was not found", "noteId", ""},
      {AppError::category_not_found("工作"), "categoryNotFound", "分类「工作」不存在", "category", "工作"},
      {AppError::category_already_exists(" a "), "categoryAlreadyExists", "分类「 a 」已存在", "category", " a "},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.code, row.code);
    EXPECT_EQ(row.error.message, row.message);
    ASSERT_EQ(row.error.details.size(), 1u);
    EXPECT_EQ(row.error.details.at(row.detail_key), row.detail_value);
  }
}

TEST(AppError, DisplayAndDebugForms) {
  // The separator stays even when the message is empty.
  EXPECT_EQ(AppError("io", "").display(), "io: ");
  EXPECT_EQ(AppError("c", "m").display(), "c: m");
  // Unlike the display form, the debug form escapes quotation marks, in the message and in the
  // details alike.
  EXPECT_EQ(AppError::note_not_found("a\"b").debug(),
            R"(AppError { code: "noteNotFound", message: "Note a\"b was not found", details: {"noteId": "a\"b"} })");
}

TEST(AppError, IoConversionOfMissingFile) {
  std::error_code ec;
  (void)std::filesystem::file_size("/definitely/not/here", ec);
  ASSERT_TRUE(ec);
  auto e = AppError::io(ec);
  EXPECT_EQ(e.code, "io");
  // The system's error number, 2 for a missing file on Linux, is appended to its message.
  EXPECT_EQ(e.message, "No such file or directory (os error 2)");
  EXPECT_TRUE(e.details.empty());
}
