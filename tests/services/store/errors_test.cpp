/*
 * Pins down the error records that the store hands to its callers: code, message text and details.
 * One table drives a shared store through calls that must fail, and a separate test blocks the
 * trash to see how that failure is reported. error_of turns a result of whichever type into a
 * plain AppError, so that one loop can compare them.
 */
#include "core/app_error.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

using ErrorsTest = StoreTest;
using Details = std::map<std::string, std::string>;

// One row of the table. run is a callable so that its operation happens inside the loop, in table
// order and under its own trace, not while the table is built. An empty details map means that the
// error must carry none.
struct ErrorCase {
  std::string what;
  std::function<core::AppError()> run;
  std::string code, message;
  Details details;
};

template <class R>
core::AppError error_of(R result) {
  if (result.ok()) return core::AppError("<none>", "the operation succeeded");
  return result.error();
}

TEST_F(ErrorsTest, EveryRecordCarriesItsCodeMessageAndDetails) {
  // Work and Home both have to exist: the rename rows need a real source and a taken target, and
  // the image and move rows need a real note so that they get past the unknown id check.
  const auto note = create("n", "x", "Work");
  ASSERT_TRUE(store.create_category("Home").ok());
  // Taken from the same function instead of being spelled out, because the system's wording for
  // ENOENT differs between platforms.
  const std::string missing_file_text = core::os_error_text(ENOENT);
  write_file(tmp.path() / "p.md", "");
  // The rows share one store, and each is meant to fail without changing it, so Work and Home are
  // still there for later rows. Names are trimmed before they are judged: " Home " collides with
  // Home, and a name made only of spaces and the wide space U+3000 counts as empty. The image
  // format is lower-cased before it is reported, so Tiff appears as tiff.
  const std::vector<ErrorCase> cases = {
      {"read unknown id", [&] { return error_of(store.read_note("abc")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"update unknown id", [&] { return error_of(store.update_note("abc", {"t", "c", ""})); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"delete unknown id", [&] { return error_of(store.delete_note("abc")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"move unknown id", [&] { return error_of(store.move_note_to_category("abc", "Work")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"image for unknown id", [&] { return error_of(store.save_image("abc", "x", "png")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"export unknown id", [&] { return error_of(store.export_markdown_file("abc", tmp.path() / "o.md")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"find unknown id", [&] { return error_of(store.find_metadata("abc")); }, "noteNotFound", "Note abc was not found", {{"noteId", "abc"}}},
      {"rename missing", [&] { return error_of(store.rename_category("Old", "New")); }, "categoryNotFound", "分类「Old」不存在", {{"category", "Old"}}},
      {"rename onto itself", [&] { return error_of(store.rename_category("Work", "Work")); }, "categoryAlreadyExists", "分类「Work」已存在", {{"category", "Work"}}},
      {"rename onto existing", [&] { return error_of(store.rename_category("Work", " Home ")); }, "categoryAlreadyExists", "分类「Home」已存在", {{"category", "Home"}}},
      {"create blank", [&] { return error_of(store.create_category("  \u3000 ")); }, "categoryNameEmpty", "分类名不能为空", {}},
      {"rename to blank", [&] { return error_of(store.rename_category("Work", "")); }, "categoryNameEmpty", "分类名不能为空", {}},
      {"create with slash", [&] { return error_of(store.create_category("a/b")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"create with colon", [&] { return error_of(store.create_category("a:b")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"create with dots", [&] { return error_of(store.create_category("a..b")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"create with backslash", [&] { return error_of(store.create_category("a\\b")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"rename to colon", [&] { return error_of(store.rename_category("Work", "x:y")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"rename from outside", [&] { return error_of(store.rename_category("../Work", "x")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"move into a/b", [&] { return error_of(store.move_note_to_category(note.id, "a/b")); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"note in ..", [&] { return error_of(store.create_note({"t", "c", ".."})); }, "categoryNameInvalidChars", "分类名不能包含特殊字符", {}},
      {"delete ..", [&] { return error_of(store.delete_category("..")); }, "unsafePath", "拒绝删除「" + (notes() / "..").string() + "」：路径不在数据目录内", {}},
      {"image format", [&] { return error_of(store.save_image(note.id, "x", "Tiff")); }, "unsupportedImageFormat", "不支持的图片格式: tiff", {}},
      {"import txt", [&] { return error_of(store.import_markdown_file(tmp.path() / "a.txt", "")); }, "unsupportedFile", "只支持导入 .md 文件", {}},
      {"import missing", [&] { return error_of(store.import_markdown_file(tmp.path() / "none.md", "")); }, "io", missing_file_text, {}},
      {"read without file", [&] {
         // This row removes the note's file itself, so it stands last; a row placed after it would
         // find the entry without its text.
         fs::remove(notes() / "Work" / note.file_name);
         return error_of(store.read_note(note.id));
       }, "io", missing_file_text, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const core::AppError e = c.run();
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rest.
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.details, c.details);
  }
}

TEST_F(ErrorsTest, TrashFailureNamesThePath) {
  const auto note = create("n", "x");
  // A plain file sits where the trash directory belongs, so nothing can be created below it and
  // the delete has to fail.
  write_file(process_home() / "share" / "Trash", "blocks the trash");
  const core::AppError e = error_of(store.delete_note(note.id));
  EXPECT_EQ(e.code, "trash");
  // rfind with position 0 tests only the start of the text, so 0 means that the message begins
  // with this prefix.
  EXPECT_EQ(e.message.rfind("移入回收站失败: ", 0), 0u);
  EXPECT_GT(e.message.size(), std::string("移入回收站失败: ").size()) << "the trash's own text follows";
  // The details name the note's file, not the trash directory that caused the failure.
  EXPECT_EQ(e.details, (Details{{"path", (notes() / note.file_name).string()}}));
}

}  // namespace
}  // namespace store_test
