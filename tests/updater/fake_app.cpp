// Plays the installed application in helper tests.
//   fake_app linger            runs until killed
//   fake_app exit-on <file>    runs until <file> exists
//   fake_app install <updates> plays the application installing an update: an nsis
//                              copy of itself at 1.2.0, then it ends ("result.json" in
//                              <updates> holds the answer)
//   fake_app                   (a relaunch) appends one line to $FAKE_APP_RECORD:
//                              "argc=1 cwd=<dir> fds=<open descriptors> version=<version.txt beside it>"
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "updater/install/service.hpp"
#include "updater/state.hpp"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "linger") {
    for (;;) pause();
  }
  if (mode == "exit-on" && argc > 2) {
    while (!std::filesystem::exists(argv[2])) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
  }
  if (mode == "install" && argc > 2) {
    updater::UpdatePaths paths{argv[2]};
    auto service = updater::install::UpdateInstallService::from_env();
    updater::PlatformInfo platform;
    platform.current_version = "1.2.0";
    platform.os = updater::Os::Windows;
    platform.arch = updater::Arch::X86_64;
    platform.install_kind = updater::InstallKind::WindowsNsis;
    platform.executable_path = std::filesystem::read_symlink("/proc/self/exe").string();
    service.platform_override = platform;
    auto state = updater::state::load_with_current_version(paths, "1.2.0");
    if (!state.ok()) return 3;
    auto result = service.run(paths, *state);
    std::ofstream(paths.root / "result.json")
        << (result.ok() ? result->to_json().dump() : result.error().to_json().dump()) << "\n";
    return result.ok() ? 0 : 1;
  }
  std::string fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
    }
    closedir(d);
  }
  auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::ifstream version_file(here / "version.txt");
  std::string version;
  std::getline(version_file, version);
  std::ostringstream line;
  line << "argc=" << argc << " cwd=" << std::filesystem::current_path().string() << " fds=" << fds
       << " version=" << version << "\n";
  if (const char* record = std::getenv("FAKE_APP_RECORD")) {
    std::ofstream(record, std::ios::app) << line.str();
  }
  return 0;
}
