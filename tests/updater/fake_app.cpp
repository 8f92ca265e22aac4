// Plays the installed application in helper tests.
//   fake_app linger            runs until killed
//   fake_app exit-on <file>    runs until <file> exists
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

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "linger") {
    for (;;) pause();
  }
  if (mode == "exit-on" && argc > 2) {
    while (!std::filesystem::exists(argv[2])) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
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
