/*
 * Builds the private copy of the update helper and the names and arguments it is started with.
 * stage_helper_copy is the entry point: it secures the staging directory first, then picks one of
 * three copy strategies by install kind and source extension. All of them take a clock-based name
 * from unique_helper_path and create it exclusively, trying a new name when one is taken. The
 * macOS lookup functions choose the source, and the kind of path they return decides which
 * strategy follows.
 */
#include "updater/install/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "updater/errors.hpp"
#include "updater/helper/markers.hpp"
#include "updater/install/target.hpp"
#include "updater/process/process.hpp"

namespace updater::install {

namespace fs = std::filesystem;

namespace {

// Upper limit on names tried before giving up, so that a clock that stands still cannot cause an
// endless loop.
constexpr int kFreshNameAttempts = 16;

std::string display(const fs::path& p) { return core::to_lossy_utf8(p.native()); }

// Returns the extension without its dot: "app" for "X.app". No extension and a lone trailing dot,
// as in "name.", both give nullopt through the size test.
std::optional<std::string> utf8_extension(const fs::path& p) {
  std::string ext = p.extension().native();
  if (ext.size() < 2 || !core::is_valid_utf8(ext)) return std::nullopt;
  return ext.substr(1);
}

// The second argument must already be lower case, since only the path's extension is folded:
// "A.DLL" matches "dll".
bool extension_is(const fs::path& p, std::string_view lower) {
  auto ext = utf8_extension(p);
  return ext && core::ascii_lower(*ext) == lower;
}

core::AppError spawn_failed(std::string message) {
  return errors::app_error("updateInstallSpawnFailed", std::move(message));
}

// Takes the error number as an argument instead of reading errno, which calls made in between
// could have changed.
core::AppError copy_failed(int err, const fs::path& source, const fs::path& target) {
  auto e = spawn_failed("准备更新安装助手失败：" + core::os_error_text(err));
  e = errors::with_detail(std::move(e), "helperSourcePath", display(source));
  return errors::with_detail(std::move(e), "helperPath", display(target));
}

// Copies into a file that must be new; 0 or the errno of the failure.
int copy_exclusive(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    // errno is saved before close, which may overwrite it. The same holds for the failed open of
    // the target below.
    int e = errno;
    ::close(in);
    return e;
  }
  // Checked on the open descriptor, so the answer is about the very file that is read. A
  // directory, for instance, can be opened read-only but is refused here with EINVAL.
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return EINVAL;
  }
  // O_EXCL makes a taken name fail with EEXIST, even when it is a symbolic link. Until the copy is
  // complete only the owner has access.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int err = 0;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if ((err = json_io::write_all(out, std::string_view(buf, static_cast<size_t>(n)))) != 0) break;
  }
  // The source's mode is applied last and through the descriptor, so the umask does not trim it: a
  // 0755 program stays executable.
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  // close can report a write error that had been delayed, so its result counts, but it does not
  // replace an earlier error.
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  // Removes a partial copy. The exclusive open above proves that this call created the file, so
  // nobody else's file is deleted.
  if (err != 0) ::unlink(target.c_str());
  return err;
}

// A plain copy under a fresh staging name.
core::Result<fs::path> copy_to_fresh_name(const fs::path& updates_dir, const fs::path& source,
                                          std::optional<std::string_view> extension) {
  fs::path target;
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    target = unique_helper_path(updates_dir, extension);
    int err = copy_exclusive(source, target);
    if (err == 0) return target;
    // Only a taken name is worth another try; any other error would come back under a new name
    // too.
    if (err != EEXIST) return copy_failed(err, source, target);
  }
  return copy_failed(EEXIST, source, target);
}

core::Result<fs::path> make_fresh_dir(const fs::path& updates_dir, std::string_view extension) {
  fs::path dir;
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    dir = unique_helper_path(updates_dir, extension);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    // Leaving the loop here keeps mkdir's errno for the message below. When the attempts run out,
    // it is still EEXIST.
    if (errno != EEXIST) break;
  }
  return errors::with_detail(spawn_failed("准备更新安装助手目录失败：" + core::os_error_text(errno)), "helperPath",
                             display(dir));
}

// The helper gets a directory of its own because it needs the DLLs beside it under their original
// names. Subdirectories are not searched.
core::Result<fs::path> stage_nsis(const UpdatePaths& paths, const fs::path& source) {
  QP_TRY_ASSIGN(fs::path dir, make_fresh_dir(paths.root, "dir"));
  fs::path helper = dir / ("tamsel-update-helper." + utf8_extension(source).value_or("exe"));
  QP_TRY(copy_helper_file(source, helper));
  // A bare file name has no directory to search for DLLs, so the program alone is staged.
  if (!source.has_parent_path()) return helper;
  std::error_code ec;
  fs::directory_iterator it(source.parent_path(), ec);
  if (ec) return core::AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    const fs::path& entry = it->path();
    if (entry.lexically_normal() == source.lexically_normal() || !extension_is(entry, "dll")) continue;
    // Any failed copy ends the staging. That includes a directory whose name ends in ".dll", which
    // copy_exclusive refuses as not regular.
    QP_TRY(copy_helper_file(entry, dir / entry.filename()));
  }
  // A failed increment turns the iterator into the end iterator, so the loop just stops. Without
  // this check an incomplete set of DLLs would pass as complete.
  if (ec) return core::AppError::io(ec);
  return helper;
}

core::Result<fs::path> stage_bundle(const UpdatePaths& paths, const PlatformInfo& platform, const fs::path& source,
                                    process::ProcessRunner& runner) {
  // The bundle's directory is ours before ditto fills it, so nothing
  // planted under the name can receive the copy.
  QP_TRY_ASSIGN(fs::path staged, make_fresh_dir(paths.root, "app"));
  // ditto merges the contents of the source into the existing directory, so "Contents" lands
  // directly under staged.
  auto ditto = process::Command::of("/usr/bin/ditto", {source.native(), staged.native()});
  auto r = runner.run(ditto);
  if (!r.ok()) {
    return errors::with_detail(spawn_failed("准备更新安装助手失败：" + r.error().message), "helperSourcePath",
                               display(source));
  }
  if (!r->status.success()) return spawn_failed("复制更新安装助手应用包失败");
  // A staged bundle is run through the program's own executable name; the fixed name is the
  // fallback. For an executable_path ending in "MacOS/quire", the helper is
  // staged/Contents/MacOS/quire.
  std::string name = "tamsel-quirepad-update-helper";
  if (platform.executable_path) {
    std::string own = fs::path(*platform.executable_path).filename().native();
    if (!own.empty() && core::is_valid_utf8(own)) name = own;
  }
  fs::path helper = staged / "Contents" / "MacOS" / name;
  // ditto can succeed on a bundle that lacks this executable, so its presence is checked before
  // the path is handed out.
  if (!helper::path_exists(helper)) return errors::with_detail(spawn_failed("复制后的更新安装助手不可执行"), "helperPath", display(helper));
  return helper;
}

// Sixteen characters without colons or spaces, suited to file names; the 32-byte buffer leaves
// room for the terminator.
std::string utc_stamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

core::Status prepare_staging_dir(const UpdatePaths& paths) {
  const fs::path staging = paths.staging_dir();
  auto refuse = [&](int err) {
    return errors::with_detail(spawn_failed("准备更新安装助手目录失败：" + core::os_error_text(err)), "helperPath",
                               display(staging));
  };
  std::error_code ec;
  fs::create_directories(paths.root, ec);
  if (ec) return refuse(ec.value());
  // An existing entry is fine at this point; the checks on the descriptor below decide whether it
  // is usable.
  if (::mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno);
  // Opened without following a link, so the checks and the chmod concern
  // the directory itself, not whatever a planted link names.
  int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse(errno);
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    // Ownership is tested before the mode: another user's directory is refused with EPERM, while
    // our own with mode 0755, say, is tightened to 0700.
    err = errno;
  } else if (st.st_uid != ::geteuid()) {
    err = EPERM;
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    err = errno;
  }
  ::close(fd);
  if (err != 0) return refuse(err);
  return {};
}

core::Status copy_helper_file(const fs::path& source, const fs::path& target) {
  if (int err = copy_exclusive(source, target); err != 0) return copy_failed(err, source, target);
  return {};
}

// Only proposes a name and creates nothing, so callers must create it exclusively. The "staging"
// part is spelled out here and has to match paths.staging_dir(), the directory that
// prepare_staging_dir makes private.
fs::path unique_helper_path(const fs::path& updates_dir, std::optional<std::string_view> extension) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::string name = "embedded-update-helper-" + std::to_string(ns < 0 ? 0 : ns);
  if (extension && !extension->empty()) name += "." + std::string(*extension);
  return updates_dir / "staging" / name;
}

std::string sanitize_segment(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The 0x80 limit keeps the result independent of the locale, in which isalnum might accept
    // higher bytes.
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '_';
    }
    // Steps over a whole UTF-8 character, so "1.0+é" becomes "1.0__": one "_" for the plus sign
    // and one for the two-byte letter. A length of 0 still advances by one byte, so the loop ends.
    size_t len = core::utf8_sequence_length(text, i);
    i += len == 0 ? 1 : len;
  }
  return out.empty() ? "unknown" : out;
}

fs::path build_log_path(const UpdatePaths& paths, std::string_view version) {
  return paths.logs_dir() / ("install-" + sanitize_segment(version) + "-" + utc_stamp() + ".log");
}

// Reads the clock separately from build_log_path, so the two stamps can differ by a second; do not
// derive one name from the other.
fs::path build_ready_path(const UpdatePaths& paths, std::string_view version) {
  return paths.staging_dir() / ("helper-ready-" + sanitize_segment(version) + "-" + utc_stamp() + ".marker");
}

std::vector<std::string> helper_process_args(const helper::UpdateHelperCommand& command) {
  std::vector<std::string> args{"--update-helper"};
  auto rest = command.to_args();
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

fs::path macos_helper_executable_path(const fs::path& bundle) {
  return bundle / "Contents" / "MacOS" / "tamsel-quirepad-update-helper";
}

// Two passes give a dedicated helper in any candidate priority over a whole bundle. If the first
// candidate has no helper and the second has one, the second's helper is returned. It has no "app"
// extension and is staged as a plain file, whereas a returned ".app" goes through ditto.
std::optional<fs::path> resolve_macos_helper_source_path(const PlatformInfo& platform) {
  for (const auto& c : macos_bundle_candidates(platform, macos_bundle_search_dirs())) {
    if (helper::path_exists(macos_helper_executable_path(c))) return macos_helper_executable_path(c);
  }
  for (const auto& c : macos_bundle_candidates(platform, macos_bundle_search_dirs())) {
    if (helper::path_exists(c)) return c;
  }
  return std::nullopt;
}

core::AppError build_helper_not_found_error(const PlatformInfo& platform, std::string message) {
  std::string attempted;
  for (const auto& c : macos_bundle_candidates(platform, macos_bundle_search_dirs())) {
    // Lists both paths the lookup tries for a candidate, so two candidates give four entries
    // joined by " | ".
    for (const auto& p : {macos_helper_executable_path(c), c}) attempted += (attempted.empty() ? "" : " | ") + display(p);
  }
  auto error = errors::app_error("updateHelperNotFound", std::move(message));
  if (!attempted.empty()) error = errors::with_detail(std::move(error), "attemptedPaths", attempted);
  return error;
}

core::Result<fs::path> stage_helper_copy(const UpdatePaths& paths, const PlatformInfo& platform, const fs::path& source,
                                         process::ProcessRunner& runner) {
  // Has to come first: the strategies below create their entries inside this directory and do not
  // check it themselves.
  QP_TRY(prepare_staging_dir(paths));
  if (platform.install_kind == InstallKind::WindowsNsis) return stage_nsis(paths, source);
  if (platform.install_kind == InstallKind::MacosAppBundle && extension_is(source, "app")) {
    return stage_bundle(paths, platform, source, runner);
  }
  // Kept in a local variable because the string_view passed on points into it.
  auto ext = utf8_extension(source);
  return copy_to_fresh_name(paths.root, source, ext ? std::optional<std::string_view>(*ext) : std::nullopt);
}

}  // namespace updater::install
