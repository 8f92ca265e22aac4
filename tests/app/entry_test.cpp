#include <gtest/gtest.h>

#include "../support/run_process.hpp"
#include "../support/temp_dir.hpp"

using test_support::run_process;

namespace {

const std::string kExe = QP_EXECUTABLE;
const std::string kVersion = "tamsel-quirepad 1.2.0\n";
const std::string kHelp =
    "tamsel-quirepad 1.2.0\n"
    "Tamsel Quirepad - lightweight local note app\n"
    "\n"
    "USAGE:\n"
    "    tamsel-quirepad [OPTIONS]\n"
    "\n"
    "OPTIONS:\n"
    "    -V, --version\n"
    "            Print version\n"
    "    -h, --help\n"
    "            Print help\n";

}  // namespace

TEST(ProcessEntry, InformationalExits) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const Row rows[] = {
      {{"-V"}, kVersion},
      {{"--version"}, kVersion},
      {{"-h"}, kHelp},
      {{"--help"}, kHelp},
      {{"--help", "--version"}, kVersion},
      {{"--version", "-h"}, kVersion},
      {{"/tmp/some note.md", "-V"}, kVersion},
      {{"\xFF\xFE", "--help"}, kHelp},
  };
  for (const auto& row : rows) {
    std::vector<std::string> argv{kExe};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    auto r = run_process(argv);
    EXPECT_EQ(r.status, 0) << row.args[0];
    EXPECT_EQ(r.out, row.out) << row.args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProcessEntry, ClosedStdoutStillExitsZero) {
  EXPECT_EQ(run_process({kExe, "--version"}, /*close_stdout=*/true).status, 0);
  EXPECT_EQ(run_process({kExe, "-h"}, /*close_stdout=*/true).status, 0);
}

TEST(ProcessEntry, HelperSwitchIsArgumentOneExactly) {
  // The helper receives "--version" and complains about it instead of printing.
  auto helper = run_process({kExe, "--update-helper", "--version"});
  EXPECT_EQ(helper.status, 2);
  EXPECT_EQ(helper.out, "");
  EXPECT_EQ(helper.err, "missing value for argument: --version\n");

  auto empty = run_process({kExe, "--update-helper"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "missing required argument: --mode\n");

  // Elsewhere or in another case it is an ordinary argument.
  EXPECT_EQ(run_process({kExe, "--silent", "--update-helper", "-V"}).out, kVersion);
  EXPECT_EQ(run_process({kExe, "--Update-Helper", "-V"}).out, kVersion);
}

TEST(ProcessEntry, JoinedOrValuedOptionsAreNotInformational) {
  // These fall through to the application; without a display it cannot
  // start, but it must not print the version or help text.
  for (const char* arg : {"-hV", "--version=x", "-v"}) {
    auto r = run_process({kExe, arg}, false, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_NE(r.out, kVersion) << arg;
    EXPECT_NE(r.out, kHelp) << arg;
  }
}

TEST(ProcessEntry, ABuildThatFailsEndsWith101BeforeAnySetUp) {
  // No display to open, and a session bus of nobody's, so no running
  // instance can take the start over.
  test_support::TempDir dir;
  const std::string home = dir.path().string();
  auto r = run_process({kExe}, false,
                       {"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11",
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus", "HOME=" + home,
                        "XDG_CONFIG_HOME=" + home + "/xdg", "TAMSEL_QUIREPAD_CONFIG_DIR=" + home + "/config",
                        "TAMSEL_QUIREPAD_DATA_DIR=" + home + "/data"});
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_NE(r.err.find("error while building the application: framework: cannot open the display\n"), std::string::npos)
      << r.err;
  // The set-up hook never ran: no updater directories, no data folder.
  EXPECT_FALSE(std::filesystem::exists(home + "/config/updates"));
  EXPECT_FALSE(std::filesystem::exists(home + "/data"));
}
