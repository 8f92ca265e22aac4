#pragma once

// A D-Bus session bus of the test's own, with nothing activatable on it,
// and optionally an unlocked gnome-keyring serving the Secret Service
// there. Every process started here is ended by its own id.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "../support/run_process.hpp"
#include "../support/temp_dir.hpp"

namespace updater_test {

class PrivateBus {
 public:
  explicit PrivateBus(bool with_keyring) {
    const std::string config = (dir_.path() / "bus.conf").string();
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir_.path().string() << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    children_.bus = fork();
    if (children_.bus == 0) {
      quiet();
      dup2(out[1], 1);
      close(out[0]);
      execl("/usr/bin/dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
            "--print-address=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (with_keyring) start_keyring();
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

 private:
  void start_keyring() {
    const std::string home = (dir_.path() / "home").string(), runtime = (dir_.path() / "run").string();
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    children_.keyring = fork();
    if (children_.keyring == 0) {
      quiet();
      dup2(in[0], 0);
      close(in[1]);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_CONFIG_HOME");
      execl("/usr/bin/gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
            "--components=secrets", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    const char password[] = "test-password";
    (void)!write(in[1], password, sizeof password - 1);
    close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = test_support::run_process({"/usr/bin/dbus-send", "--session", "--print-reply",
                                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
      if (r.out.find("boolean true") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("gnome-keyring did not appear on the test bus");
  }

  // Daemons must not hold the test's output open.
  static void quiet() {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
  }

  // Ends the daemons also when the constructor gives up half way.
  struct Children {
    pid_t bus = -1, keyring = -1;
    ~Children() {
      for (pid_t pid : {keyring, bus}) {
        if (pid > 0) {
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
        }
      }
    }
  };

  test_support::TempDir dir_;
  Children children_;  // after dir_, so it ends first
};

// One bus with an unlocked keyring for the whole test program: the
// secret-store client keeps its connection to the first bus it meets.
class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus_ = std::make_unique<PrivateBus>(true); }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<PrivateBus> bus_;
};

}  // namespace updater_test
