/*
 * Follows one state through a settings save, a key being set, a blank key being refused and a
 * clear, to show that the key facts in the record come from the key store. The steps share that
 * store, so their order matters: the save expects it empty, and the refusal expects the key from
 * the step before.
 */
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "private_bus.hpp"
#include "updater/commands.hpp"

namespace {

namespace commands = updater::commands;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new updater_test::KeyringEnvironment);

TEST(SettingsKeyFacts, TheRecordSaysWhetherAKeyIsStoredAndItsLength) {
  test_support::TempDir tmp;
  updater::UpdaterState state{"1.2.0", updater::UpdatePaths{tmp.path()}};
  (void)state.cdk_store().clear_cdk();

  updater::UpdateSettingsDto page;
  page.has_mirror_chyan_cdk = true;  // the page's value is not taken
  page.mirror_chyan_cdk_length = 9;
  page.check_interval_hours = 0;
  auto saved = commands::update_settings_save(state, page);
  ASSERT_TRUE(saved.ok()) << saved.error().debug();
  EXPECT_FALSE(saved->has_mirror_chyan_cdk);
  EXPECT_EQ(saved->mirror_chyan_cdk_length, std::nullopt);
  EXPECT_EQ(saved->check_interval_hours, 1u);

  // Surrounding white space is trimmed before storing: 35 characters go in, 32 are counted.
  ASSERT_TRUE(commands::update_mirror_chyan_cdk_set(state, "  " + std::string(32, 'k') + "\n").ok());
  auto read = state.settings();
  ASSERT_TRUE(read.ok()) << read.error().debug();
  EXPECT_TRUE(read->has_mirror_chyan_cdk);
  EXPECT_EQ(read->mirror_chyan_cdk_length, 32u);

  EXPECT_EQ(commands::update_mirror_chyan_cdk_set(state, " \t").error().code, "mirrorChyanCdkEmpty");
  EXPECT_EQ(state.cdk_store().get_cdk(), std::string(32, 'k'));
  ASSERT_TRUE(state.cdk_store().clear_cdk().ok());
  EXPECT_FALSE(state.settings()->has_mirror_chyan_cdk);
}

}  // namespace
