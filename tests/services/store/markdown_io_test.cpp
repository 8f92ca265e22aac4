/*
 * Covers taking single Markdown files into the store and writing them out again: the title an
 * import gets, the files it refuses, the category directory it makes, and what an export writes.
 * Sources and targets lie outside the data directory, and the tests compare whole texts on both
 * sides.
 */
#include "store_fixture.hpp"

namespace store_test {
namespace {

using MarkdownIoTest = StoreTest;

TEST_F(MarkdownIoTest, ImportTakesTheTitleFromAFirstLineHeadingOrTheFileName) {
  struct Case {
    std::string file, content, title;
  };
  // Only a single # with text after it on the first line counts, unlike the index scan, which
  // takes a later heading too. A byte order mark, outer spaces and the carriage return are left
  // out of the title, and a blank file name gives a fixed title.
  const std::vector<Case> cases = {
      {"Trip.MD", "# Kyoto 2024\nday one", "Kyoto 2024"},
      {"Trip.md", "## Plan\n", "Trip"},
      {"Trip.md", "Intro\n# Later heading", "Trip"},
      {"Trip.mD", "\xEF\xBB\xBF  # Title  \r\nrest", "Title"},
      {"Trip.md", "#\n", "Trip"},
      {"Trip.md", "# \n", "Trip"},
      {"   .md", "plain", "导入笔记"},
      {"  Spaced  .md", "", "Spaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path source = tmp.path() / "outside" / c.file;
    write_file(source, c.content);
    auto note = store.import_markdown_file(source, "");
    ASSERT_TRUE(note.ok()) << note.error().debug();
    EXPECT_EQ(note.value().title, c.title);
    EXPECT_EQ(note.value().content, c.content) << "the content is kept whole";
    EXPECT_EQ(read_file(source), c.content) << "the source is left alone";
  }
}

TEST_F(MarkdownIoTest, ImportRefusesOtherFilesBeforeReadingThem) {
  // These files exist and hold text, so it is the name that is refused; .md alone is a name
  // without an extension.
  for (const std::string name : {"notes.txt", ".md", "a.mdx", "a.m"}) {
    SCOPED_TRACE(name);
    write_file(tmp.path() / name, "x");
    auto result = store.import_markdown_file(tmp.path() / name, "");
    EXPECT_APP_ERROR(result, "unsupportedFile");
    EXPECT_EQ(result.error().message, "只支持导入 .md 文件");
  }
  EXPECT_APP_ERROR(store.import_markdown_file(tmp.path() / "missing.md", ""), "io");
  write_file(tmp.path() / "bad.md", "\xFF");
  EXPECT_APP_ERROR(store.import_markdown_file(tmp.path() / "bad.md", ""), "io");
  EXPECT_FALSE(fs::exists(store.data_dir / "metadata.json"));
}

TEST_F(MarkdownIoTest, ImportIntoACategoryCreatesItsDirectory) {
  write_file(tmp.path() / "x.md", "x");
  auto note = store.import_markdown_file(tmp.path() / "x.md", "Work");
  ASSERT_TRUE(note.ok());
  EXPECT_TRUE(fs::exists(notes() / "Work" / note.value().file_name));
  EXPECT_APP_ERROR(store.import_markdown_file(tmp.path() / "x.md", "../up"), "categoryNameInvalidChars");
}

TEST_F(MarkdownIoTest, ExportWritesTheStoredTextAndReplacesEarlierExports) {
  const auto note = create("n", "# 标题\n正文");
  const fs::path target = tmp.path() / "new" / "dir" / "out.md";
  ASSERT_TRUE(store.export_markdown_file(note.id, target).ok());
  EXPECT_EQ(read_file(target), "# 标题\n正文");
  // The second text is shorter, 2 bytes after 15, so anything left of the earlier export would
  // show.
  ASSERT_TRUE(store.update_note(note.id, SaveNoteRequest{"n", "v2", ""}).ok());
  ASSERT_TRUE(store.export_markdown_file(note.id, target).ok());
  EXPECT_EQ(read_file(target), "v2");
  EXPECT_APP_ERROR(store.export_markdown_file("missing", target), "noteNotFound");
}

}  // namespace
}  // namespace store_test
