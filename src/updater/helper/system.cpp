#include "updater/helper/system.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace updater::helper {

namespace {

std::optional<std::uint64_t> statvfs_available(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  std::uint64_t blocks = st.f_bavail, frag = st.f_frsize;
  if (frag != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / frag) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * frag;
}

// /proc/<pid>/stat: "pid (comm) state ppid …", field 22 the start time.
// The name may hold spaces and parentheses, so fields count from the last ")".
std::optional<ProcessFacts> proc_stat(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  fields >> state;
  std::string skip;
  for (int field = 4; field < 22 && fields; ++field) fields >> skip;
  std::uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  ProcessFacts facts;
  facts.zombie = state == "Z" || state == "X";
  facts.start_ticks = start;
  return facts;
}

}  // namespace

HelperSystem default_helper_system() {
  HelperSystem system;
  system.available_bytes = statvfs_available;
  system.process_facts = proc_stat;
  std::error_code ec;
  system.temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) system.temp_dir = "/tmp";
  system.own_pid = static_cast<std::uint32_t>(::getpid());
  return system;
}

}  // namespace updater::helper
