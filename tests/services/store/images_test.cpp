/*
 * Covers the images kept under images/ and a note id in the data directory: saving one, removing
 * those that a text no longer mentions, and dropping a note's whole directory. Saving requires a
 * note the store knows, while cleaning and deleting work from the id alone, which is why those
 * tests use a made-up ID without creating a note.
 */
#include <regex>

#include "store_fixture.hpp"

namespace store_test {
namespace {

using ImagesTest = StoreTest;

TEST_F(ImagesTest, SaveStoresTheBytesUnderALowerCasedExtension) {
  const auto note = create("n", "");
  // The length is passed because the data holds a zero byte at index 4; without it the string
  // would end after four bytes instead of six.
  auto ref = store.save_image(note.id, std::string("\x89PNG\0\x01", 6), "PNG");
  ASSERT_TRUE(ref.ok()) << ref.error().debug();
  // The returned reference is relative to the data directory, with a generated name of 36 hex
  // digits and hyphens.
  EXPECT_TRUE(std::regex_match(ref.value(), std::regex("images/" + note.id + "/[0-9a-f-]{36}\\.png")))
      << ref.value();
  EXPECT_EQ(read_file(store.data_dir / ref.value()), std::string("\x89PNG\0\x01", 6));
}

TEST_F(ImagesTest, SaveRefusesOtherFormatsAndUnknownNotes) {
  const auto note = create("n", "");
  auto tiff = store.save_image(note.id, "x", "TIFF");
  EXPECT_APP_ERROR(tiff, "unsupportedImageFormat");
  EXPECT_EQ(tiff.error().message, "不支持的图片格式: tiff");
  auto none = store.save_image(note.id, "x", "");
  EXPECT_APP_ERROR(none, "unsupportedImageFormat");
  EXPECT_EQ(none.error().message, "不支持的图片格式: ");
  auto unknown = store.save_image("no-such-note", "x", "png");
  EXPECT_APP_ERROR(unknown, "noteNotFound");
  // A refused save must not leave an empty directory behind, whether the id or the format was at
  // fault.
  EXPECT_FALSE(fs::exists(store.data_dir / "images" / "no-such-note"));
  EXPECT_FALSE(fs::exists(store.data_dir / "images" / note.id));
}

TEST_F(ImagesTest, CleanRemovesWhatTheContentNoLongerMentions) {
  const fs::path dir = store.data_dir / "images" / "ID";
  write_file(dir / "a.png", "a");
  write_file(dir / "b.png", "b");
  auto removed = store.clean_unused_images("ID", "![x](images/ID/a.png)");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), std::vector<std::string>{"b.png"});
  EXPECT_EQ(names_in(dir), std::set<std::string>{"a.png"});

  write_file(dir / "b.png", "b");
  // Matching is case-sensitive: A.png does not keep a.png, so both files go.
  removed = store.clean_unused_images("ID", "mentions images/ID/A.png only");
  ASSERT_TRUE(removed.ok());
  // Compared as sets, since the order of removal is not part of the promise.
  EXPECT_EQ(std::set<std::string>(removed.value().begin(), removed.value().end()),
            (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_FALSE(fs::exists(dir)) << "an emptied directory goes";
}

TEST_F(ImagesTest, CleanLeavesSubDirectoriesAndMissingDirectoriesAlone) {
  const fs::path dir = store.data_dir / "images" / "ID";
  write_file(dir / "sub" / "x.png", "x");
  write_file(dir / "a.png", "a");
  // An empty text mentions no image, so a.png goes, but the sub directory is not entered and so
  // keeps its parent in place.
  auto removed = store.clean_unused_images("ID", "");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), std::vector<std::string>{"a.png"});
  EXPECT_TRUE(fs::exists(dir / "sub" / "x.png"));
  EXPECT_TRUE(store.clean_unused_images("other", "").value().empty());
}

TEST_F(ImagesTest, DeleteImagesRemovesTheNotesDirectoryForGood) {
  write_file(store.data_dir / "images" / "ID" / "a.png", "a");
  ASSERT_TRUE(store.delete_note_images("ID").ok());
  EXPECT_FALSE(fs::exists(store.data_dir / "images" / "ID"));
  // Images are removed outright and do not pass through the trash, unlike deleted categories.
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(store.delete_note_images("ID").ok()) << "a missing directory is no failure";
}

}  // namespace
}  // namespace store_test
