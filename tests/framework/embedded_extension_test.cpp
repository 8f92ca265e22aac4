#include <gtest/gtest.h>

#include "framework/web_extension_copy.hpp"
#include "updater/sha256.hpp"

namespace {

// The copy is named by the hash the build wrote beside the bytes: a stale
// hash would name a new extension as the old one, which a start would then
// keep in place of it.
TEST(EmbeddedWebExtension, IsALibraryNamedByItsOwnHash) {
  const auto file = framework::embedded_web_extension();
  ASSERT_GT(file.bytes.size(), 4u);
  EXPECT_EQ(file.bytes.substr(0, 4), "\177ELF");
  updater::Sha256 h;
  h.update(file.bytes);
  EXPECT_EQ(h.finish_hex(), file.sha256);
}

}  // namespace
