#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/files.hpp"
#include "../support/run_process.hpp"
#include "../support/temp_dir.hpp"
#include "private_bus.hpp"
#include "updater/cdk_store.hpp"
#include "updater/settings.hpp"
#include "updater/state.hpp"

namespace {

namespace fs = std::filesystem;
using updater::CdkStore;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new updater_test::KeyringEnvironment);

test_support::ProcessResult secret_tool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/secret-tool");
  return test_support::run_process(args);
}

// Stores `secret` under the entry's names the way another program would.
int store_elsewhere(const std::string& secret) {
  return test_support::run_process({"/bin/sh", "-c",
                                    "printf %s \"$1\" | /usr/bin/secret-tool store --label=other service "
                                    "tamsel-quirepad account mirrorchyan-cdk",
                                    "sh", secret})
      .status;
}

std::string lookup() {
  return secret_tool({"lookup", "service", "tamsel-quirepad", "account", "mirrorchyan-cdk"}).out;
}

// Items under the entry's names, as the other tool lists them.
std::size_t item_count(const std::string& search_output) {
  std::size_t n = 0;
  for (std::size_t at = search_output.find("label = "); at != std::string::npos;
       at = search_output.find("label = ", at + 1)) {
    ++n;
  }
  return n;
}

class CdkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.clear_cdk().ok()); }
  CdkStore store;
};

TEST_F(CdkStoreTest, KeyRoundTripsTrimmedAndOtherToolsSeeIt) {
  ASSERT_TRUE(store.set_cdk("  \tabc-123-XYZ\n").ok());
  EXPECT_EQ(store.get_cdk(), "abc-123-XYZ");
  EXPECT_EQ(store.has_cdk().value(), true);
  EXPECT_EQ(lookup(), "abc-123-XYZ");

  const auto search = secret_tool({"search", "--all", "service", "tamsel-quirepad", "account", "mirrorchyan-cdk"});
  EXPECT_EQ(item_count(search.out), 1u);
  // The label names the entry; only the secret holds the key.
  EXPECT_NE(search.out.find("label = Tamsel Quirepad MirrorChyan CDK"), std::string::npos) << search.out;
  EXPECT_EQ(search.out.find("label = abc-123-XYZ"), std::string::npos);

  ASSERT_TRUE(store.set_cdk("second\u00a0").ok());
  EXPECT_EQ(lookup(), "second");
}

TEST_F(CdkStoreTest, BlankKeyIsRefusedAndTheEarlierOneStays) {
  ASSERT_TRUE(store.set_cdk("kept").ok());
  for (const char* blank : {"", "   ", "\n\t", "\u3000"}) {
    auto status = store.set_cdk(blank);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "mirrorChyanCdkEmpty");
    EXPECT_EQ(status.error().message, "Mirror酱 CDK 不能为空");
  }
  EXPECT_EQ(store.get_cdk(), "kept");
}

TEST_F(CdkStoreTest, ClearingLeavesNoKey) {
  EXPECT_TRUE(store.clear_cdk().ok());  // nothing stored
  ASSERT_TRUE(store.set_cdk("k").ok());
  ASSERT_TRUE(store.clear_cdk().ok());
  EXPECT_EQ(store.get_cdk(), std::nullopt);
  EXPECT_EQ(store.has_cdk().value(), false);
  EXPECT_EQ(lookup(), "");
}

TEST_F(CdkStoreTest, EntriesStoredByAnotherToolCount) {
  ASSERT_EQ(store_elsewhere(" \n "), 0);
  // White space only is no key.
  EXPECT_EQ(store.get_cdk(), std::nullopt);
  EXPECT_EQ(store.has_cdk().value(), false);

  ASSERT_EQ(store_elsewhere(" from-elsewhere "), 0);
  EXPECT_EQ(store.get_cdk(), "from-elsewhere");
  // Storing replaces that entry rather than adding a second one.
  ASSERT_TRUE(store.set_cdk("ours").ok());
  EXPECT_EQ(lookup(), "ours");
  EXPECT_EQ(item_count(secret_tool({"search", "--all", "service", "tamsel-quirepad", "account", "mirrorchyan-cdk"}).out),
            1u);
}

TEST_F(CdkStoreTest, KeyReachesNoFileOfOurs) {
  test_support::TempDir config;
  setenv("TAMSEL_QUIREPAD_CONFIG_DIR", config.path().c_str(), 1);
  const std::string key = "unique-key-7f3a9c";
  ASSERT_TRUE(store.set_cdk(key).ok());
  const updater::UpdatePaths paths{updater::default_updates_dir()};
  ASSERT_TRUE(paths.ensure_dirs().ok());
  ASSERT_TRUE(updater::settings::load(paths).ok());
  updater::UpdateSettingsDto page{updater::StoredUpdateSettings{}, store.has_cdk().value(),
                                  static_cast<std::uint32_t>(store.get_cdk()->size())};
  ASSERT_TRUE(updater::settings::save_page_settings(paths, page).ok());
  ASSERT_TRUE(updater::state::recover_with_current_version(paths, "1.2.0").ok());
  unsetenv("TAMSEL_QUIREPAD_CONFIG_DIR");

  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(config.path())) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(test_support::read_file(e.path()).find(key), std::string::npos) << e.path();
  }
  EXPECT_GE(files, 2u);
}

}  // namespace
