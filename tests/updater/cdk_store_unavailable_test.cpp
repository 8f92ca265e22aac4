#include <gtest/gtest.h>

#include "private_bus.hpp"
#include "updater/cdk_store.hpp"

namespace {

// A session bus on which nothing serves, or can be started as, the Secret
// Service.
class EmptyBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus_ = std::make_unique<updater_test::PrivateBus>(false); }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<updater_test::PrivateBus> bus_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EmptyBusEnvironment);

TEST(CdkStoreUnavailable, ReadingGivesNoneAndChangesFail) {
  const updater::CdkStore store;
  EXPECT_EQ(store.get_cdk(), std::nullopt);
  auto has = store.has_cdk();
  ASSERT_FALSE(has.ok());
  EXPECT_EQ(has.error().code, "updateSecureStoreUnavailable");
  EXPECT_EQ(has.error().message.rfind("系统安全存储不可用：", 0), 0u) << has.error().message;
  EXPECT_GT(has.error().message.size(), std::string("系统安全存储不可用：").size());
  EXPECT_TRUE(has.error().details.empty());
  for (const auto& status : {store.set_cdk("secret-key-value"), store.clear_cdk()}) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "updateSecureStoreUnavailable");
    EXPECT_EQ(status.error().message.find("secret-key-value"), std::string::npos);
  }
  // A blank key is refused before the store is asked.
  EXPECT_EQ(store.set_cdk("  ").error().code, "mirrorChyanCdkEmpty");
}

}  // namespace
