#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "updater/download/cleanup.hpp"
#include "updater/state.hpp"

namespace {

namespace fs = std::filesystem;
using updater::download::cleanup_partial_downloads_in_dir;
using test_support::write_file;

// What the next start finds after a download was cut off: the state says
// why and offers a new download, and the partial file is gone.
TEST(StartUpRecovery, InterruptedDownload) {
  test_support::TempDir tmp;
  const updater::UpdatePaths paths{tmp.path() / "updates"};
  ASSERT_TRUE(paths.ensure_dirs().ok());
  const fs::path part = paths.downloads_dir() / "1.3.0" / "Q_1.3.0_x64-setup.exe.part";
  write_file(part, "half");
  auto s = updater::UpdateStateDto::fresh("1.2.0");
  s.status = updater::UpdateStatus::Downloading;
  s.latest_version = "1.3.0";
  ASSERT_TRUE(updater::state::save(paths, s).ok());

  auto recovered = updater::state::recover_with_current_version(paths, "1.2.0");
  ASSERT_TRUE(recovered.ok());
  ASSERT_TRUE(cleanup_partial_downloads_in_dir(paths.downloads_dir()).ok());
  EXPECT_EQ(recovered->status, updater::UpdateStatus::Failed);
  EXPECT_EQ(recovered->last_error->code, "updateDownloadInterrupted");
  EXPECT_EQ(recovered->last_error->action, "retryDownload");
  EXPECT_FALSE(fs::exists(part));
}

}  // namespace
