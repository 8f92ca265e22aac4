/*
 * Carries out one download plan: streams the package into a part file while hashing it, checks
 * size and digest, and renames it into place. download_with_persisted_plan saves the downloading
 * state, reuses a matching file already at the target, or else builds a new Transfer for each
 * attempt. Within an attempt, exchange makes one request per redirect hop, its callbacks feed
 * begin_body and take, and finish verifies and renames. A failure is returned without saving a
 * failed state, so the caller has to replace the downloading state on disk.
 */
#include "updater/download/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <thread>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "updater/download/url_policy.hpp"
#include "updater/errors.hpp"
#include "updater/net/http.hpp"
#include "updater/regular_file.hpp"
#include "updater/sha256.hpp"
#include "updater/state.hpp"

namespace updater::download {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The service compares this code to rule out a fallback and to put the state back to Available, so
// the text must stay the same in both places.
core::AppError cancelled() { return errors::app_error("updateDownloadCancelled", "下载已取消"); }
core::AppError missing_sha256() {
  return errors::app_error("updateDownloadMissingSha256", "缺少 SHA-256 校验值，无法验证下载文件完整性");
}

bool is_set(const CancelFlag& cancel) { return cancel && cancel->load(); }

// Removes a file; a missing one is no error.
core::Status remove_file(const fs::path& p) {
  // unlink removes a link itself, not what it points to.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return core::AppError::io_errno(errno);
  return {};
}

std::string path_text(const fs::path& p) { return core::to_lossy_utf8(p.native()); }

// The package's own file, written through a small buffer and hashed in the
// same pass. A link planted under its name is never followed.
class PartFile {
 public:
  // Closes without flushing: bytes still in the buffer are lost, so a caller that wants the file
  // must call flush first.
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  core::Status open(const fs::path& path) {
    // Leftover content is cut off by O_TRUNC. With O_NOFOLLOW a link at this name makes the open
    // fail instead of writing to its target.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return core::AppError::io_errno(errno);
    buffer_.reserve(kBuffer);
    return {};
  }
  core::Status write(std::string_view piece) {
    // Hash and count take the piece before it reaches the disk, so count() includes bytes that are
    // still buffered.
    hash_.update(piece);
    count_ += piece.size();
    // With 5000 bytes buffered, a piece of 4000 would exceed 8192, so the 5000 go out first and
    // the 4000 are buffered. A piece of 8192 or more finds the buffer empty by then and is written
    // directly, which keeps the bytes in order.
    if (buffer_.size() + piece.size() > kBuffer) QP_TRY(flush());
    if (piece.size() >= kBuffer) return write_through(piece);
    buffer_.append(piece);
    return {};
  }
  core::Status flush() {
    const std::string pending = std::move(buffer_);
    buffer_.clear();
    buffer_.reserve(kBuffer);
    return write_through(pending);
  }
  // Durable before it is renamed and recorded: a crash must not leave a
  // "downloaded" package of zeros.
  core::Status sync() {
    if (::fsync(fd_) != 0) return core::AppError::io_errno(errno);
    return {};
  }
  std::uint64_t count() const { return count_; }
  std::string finish_hex() { return hash_.finish_hex(); }

 private:
  static constexpr std::size_t kBuffer = 8192;
  core::Status write_through(std::string_view bytes) {
    if (const int err = json_io::write_all(fd_, bytes); err != 0) return core::AppError::io_errno(err);
    written_ += bytes.size();
    // Starts writing back each finished stretch while the rest arrives, so
    // the sync before the rename has little left to wait for.
    if (written_ - kicked_ >= kWriteBackStretch) {
      (void)::sync_file_range(fd_, static_cast<off_t>(kicked_), static_cast<off_t>(written_ - kicked_),
                              SYNC_FILE_RANGE_WRITE);
      kicked_ = written_;
    }
    return {};
  }
  // 8 MiB.
  static constexpr std::uint64_t kWriteBackStretch = 8u << 20;
  // written_ counts the bytes handed to the kernel, kicked_ how many of them have had their
  // write-back started; kicked_ never passes written_.
  std::uint64_t written_ = 0, kicked_ = 0;
  int fd_ = -1;
  std::string buffer_;
  Sha256 hash_;
  std::uint64_t count_ = 0;
};

// The final file: named after the last path segment of the address that
// answered, when that is one plain file name; otherwise the plan's target.
fs::path final_path_for(const DownloadPlan& plan, const core::Url& answered) {
  // Example: the plan says app.zip and the answering address ends in app-2.zip, so the file
  // becomes app-2.zip in the same version directory. A name ending in ".part" is refused because
  // the start-up sweep would delete the finished package.
  const std::string last = answered.path.empty() ? std::string() : answered.path.back();
  const bool usable = !last.empty() && core::is_normal_component(last) && !last.ends_with(".part");
  if (!usable || last == plan.asset_name) return plan.target_path;
  return plan.target_path.parent_path() / last;
}

// The first content-length header decides. Text with anything but digits, or a number too large
// for stoull, counts as no declared length rather than as an error.
std::optional<std::uint64_t> declared_length(const std::vector<net::Header>& headers) {
  for (const auto& h : headers) {
    if (h.name != "content-length") continue;
    if (h.value.empty() || h.value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    try {
      return std::stoull(h.value);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Lets through tabs and the bytes 0x20 to 0x7E; a single raw non-ASCII byte refuses the whole
// target.
bool printable_location(const std::string& v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// What one attempt produced. part_path stays empty until a body begins, and also when an existing
// file was accepted without a request.
struct Attempt {
  fs::path final_path;
  fs::path part_path;
  std::string digest;
  std::uint64_t count = 0;
};

// Serves a single attempt: hash, counters and part file belong to it, so a retry needs a new
// object. It holds references to the plan, flag, sink and context, which must outlive it.
class Transfer {
 public:
  Transfer(const DownloadPlan& plan, const CancelFlag& cancel, const ProgressSink& progress,
           const TransferContext& context)
      : plan_(plan), cancel_(cancel), progress_(progress), context_(context) {}

  core::Result<Attempt> attempt() {
    QP_TRY_ASSIGN(core::Url answered, fetch_response());
    return finish(answered);
  }

  // Follows redirects by hand from the plan's address until an answer
  // with a body, which is streamed into the part file on the way; gives the
  // address that answered.
  core::Result<core::Url> fetch_response() {
    core::Url current = plan_.url;
    for (int hop = 0;; ++hop) {
      auto answer = exchange(current);
      if (!answer.ok()) return std::move(answer).error();
      // The address returned is the last one asked, not the plan's; finish takes it as the one
      // that answered.
      if (answer->kind == Answer::Body) return current;
      // A redirect: every target passes the policy before it is asked.
      const auto& location = answer->location;
      if (!location || !printable_location(*location)) {
        return errors::app_error("updateDownloadRedirectInvalid", "下载地址返回了无效的重定向目标");
      }
      std::string why;
      // Resolved against the address just asked, so a relative target works from any hop.
      auto next = core::parse_url(*location, &current, &why);
      if (!next) return errors::app_error("updateDownloadRedirectInvalid", "无法解析重定向地址：" + why);
      QP_TRY_ASSIGN(current, validate_download_url(next->href(), context_.network));
      // Hops count from 0, so kMaxRedirects redirects are followed and the next one is an error.
      if (hop == kMaxRedirects) return errors::app_error("updateDownloadRedirectLoop", "下载地址重定向次数过多");
    }
  }

  // The attempt's own part file, when it is not the plan's.
  std::optional<fs::path> stray_part() const {
    // After a redirect the part file may be named after the answering address. The caller knows
    // just the plan's part path and needs this one to clean up.
    if (attempt_.part_path.empty() || attempt_.part_path == plan_.part_path) return std::nullopt;
    return attempt_.part_path;
  }

 private:
  struct Answer {
    enum Kind { Body, Redirect } kind = Body;
    std::optional<std::string> location;
  };

  void emit(std::uint64_t downloaded, std::optional<std::uint64_t> total, std::uint64_t rate) {
    if (progress_) progress_(progress_payload(plan_, downloaded, total, rate));
  }

  // One request. A 2xx body is streamed into the part file as it comes.
  core::Result<Answer> exchange(const core::Url& url) {
    std::string why;
    auto net_url = net::Url::parse(url.href(), &why);
    if (!net_url) return errors::app_error("updateDownloadUrlInvalid", "下载地址格式无效：" + why);
    net::Request request;
    request.url = *net_url;
    request.connect_timeout = context_.network.download_connect_timeout;
    request.head_timeout = context_.network.download_request_timeout;
    request.body_timeout = context_.network.download_request_timeout;
    // Makes the body timeout hold for each read instead of the whole body, so a long download is
    // not cut off while data keeps coming.
    request.body_timeout_per_read = true;
    request.cancel = cancel_ ? cancel_.get() : nullptr;
    request.read_size = kBodyReadSize;
    // The callbacks can return no more than go on or stop, so the reason for a stop is kept here.
    std::optional<core::AppError> failure;
    request.on_head = [&](long status, const std::vector<net::Header>& headers) {
      // Stops before the body of a redirect or error answer. failure stays empty, so the status is
      // judged further down.
      if (status < 200 || status > 299) return false;
      auto started = begin_body(url, declared_length(headers));
      if (!started.ok()) failure = std::move(started).error();
      return !failure.has_value();
    };
    request.on_body = [&](std::string_view piece) {
      auto taken = take(piece);
      if (!taken.ok()) failure = std::move(taken).error();
      return !failure.has_value();
    };
    const net::Exchange ex = net::perform(request, context_.network.trust);
    if (ex.send_fault) {
      if (ex.send_fault->kind == net::FaultKind::Cancelled) return cancelled();
      if (ex.send_fault->kind == net::FaultKind::NoClient) {
        return errors::app_error("updateDownloadClientUnavailable", "无法创建下载客户端：" + ex.send_fault->text);
      }
      // should_retry accepts both of these codes, unlike the one for a missing client above.
      const char* code = ex.send_fault->kind == net::FaultKind::Timeout ? "updateDownloadTimeout" : "updateDownloadNetwork";
      return errors::app_error(code, "下载请求失败：" + ex.send_fault->text);
    }
    // Must come before the status: a 2xx answer that a callback stopped would otherwise pass for a
    // complete body or a network error.
    if (failure) return *failure;
    if (ex.status >= 200 && ex.status <= 299) {
      if (ex.body_fault) {
        if (ex.body_fault->kind == net::FaultKind::Cancelled) return cancelled();
        return download_network_read_error(ex.body_fault->text);
      }
      return Answer{Answer::Body, std::nullopt};
    }
    // Any 3xx counts as a redirect; one without a usable location is refused in fetch_response.
    if (ex.status >= 300 && ex.status <= 399) return Answer{Answer::Redirect, ex.header("location")};
    // should_retry reads the "statusCode" detail to tell a passing server error from a lasting
    // one.
    return errors::with_detail(
        errors::with_detail(errors::app_error("updateDownloadHttpStatus",
                                              "下载请求失败（HTTP " + std::to_string(ex.status) + "）"),
                            "statusCode", std::to_string(ex.status)),
        "url", sanitize_url(url));
  }

  core::Status begin_body(const core::Url& answered, std::optional<std::uint64_t> declared) {
    // A wrong declared length ends the attempt before any file is created.
    if (plan_.size != 0 && declared && *declared != plan_.size) return size_mismatch_error(plan_.size, *declared);
    // The plan's size comes first, then the declared length. A declared 0 counts as unknown, so
    // progress is then reported without a total.
    total_ = plan_.size != 0 ? std::optional(plan_.size) : (declared && *declared != 0 ? declared : std::nullopt);
    emit(0, total_, 0);
    attempt_ = Attempt{final_path_for(plan_, answered), {}, {}, 0};
    // Set before the directory and file are made, so stray_part can name the file even if a later
    // step fails.
    attempt_.part_path = part_path_for(attempt_.final_path);
    std::error_code ec;
    fs::create_directories(attempt_.part_path.parent_path(), ec);
    if (ec) return core::AppError::io(ec);
    file_ = std::make_unique<PartFile>();
    QP_TRY(file_->open(attempt_.part_path));
    // Started after the file is open, so preparing the directory does not lower the reported
    // speed.
    started_ = reported_ = Clock::now();
    if (is_set(cancel_)) return cancelled();
    return {};
  }

  core::Status take(std::string_view piece) {
    QP_TRY(file_->write(piece));
    const std::uint64_t count = file_->count();
    // Never more than was announced, nor without bound when nothing was.
    const std::uint64_t limit = plan_.size != 0 ? plan_.size : kUnsizedLimit;
    // The piece has been taken by then, so the part file can exceed the limit by one piece at most
    // before the attempt ends.
    if (count > limit) return size_mismatch_error(limit, count);
    if (Clock::now() - reported_ >= kProgressInterval) {
      emit(count, total_, progress_speed(count, started_));
      reported_ = Clock::now();
    }
    if (is_set(cancel_)) return cancelled();
    return {};
  }

  core::Result<Attempt> finish(const core::Url& answered) {
    if (!file_) {
      // An empty body never reached the sink.
      QP_TRY(begin_body(answered, std::nullopt));
    }
    // The order matters: the buffer must be out before the sync, and size and digest must both
    // pass before the rename, so a file under its final name has been checked.
    QP_TRY(file_->flush());
    if (is_set(cancel_)) return cancelled();
    const std::uint64_t count = file_->count();
    if (plan_.size != 0 && count != plan_.size) return size_mismatch_error(plan_.size, count);
    attempt_.digest = file_->finish_hex();
    attempt_.count = count;
    if (plan_.sha256) {
      if (!sha256_equal(*plan_.sha256, attempt_.digest)) return hash_mismatch_error(*plan_.sha256, attempt_.digest);
    } else if (plan_.require_sha256) {
      return missing_sha256();
    }
    QP_TRY(file_->sync());
    std::error_code ec;
    fs::create_directories(attempt_.final_path.parent_path(), ec);
    if (ec) return core::AppError::io(ec);
    // Both paths share a directory, so the rename replaces an older file in one step; a link at
    // the final name is itself replaced, not followed.
    if (::rename(attempt_.part_path.c_str(), attempt_.final_path.c_str()) != 0) return core::AppError::io_errno(errno);
    // Without this a crash could lose the new directory entry although the file's content is on
    // disk.
    QP_TRY(json_io::sync_parent_dir(attempt_.final_path));
    file_.reset();
    const std::uint64_t total = total_.value_or(count);
    // Sent regardless of the progress interval, so the last record shows the full count. The count
    // stands in for a total nobody gave.
    emit(count, total, progress_speed(count, started_));
    return attempt_;
  }

  const DownloadPlan& plan_;
  const CancelFlag& cancel_;
  const ProgressSink& progress_;
  const TransferContext& context_;
  std::optional<std::uint64_t> total_;
  std::unique_ptr<PartFile> file_;
  Attempt attempt_;
  Clock::time_point started_, reported_;
};

// Starts from a fresh state, so the path and time of an earlier download are not carried over. The
// stored address stays only when it belongs to the plan's source; a fallback to GitHub drops a
// MirrorChyan address.
UpdateStateDto snapshot(const UpdateStateDto& state, const DownloadPlan& plan, const net::NetworkSettings& network) {
  UpdateStateDto s = UpdateStateDto::fresh(state.current_version);
  s.status = UpdateStatus::Downloading;
  s.channel = state.channel;
  s.checked_at = state.checked_at;
  s.latest_version = plan.version;
  s.asset_name = plan.asset_name;
  s.asset_size = plan.size;
  s.asset_sha256 = plan.sha256;
  if (state.asset_url && direct_url_matches_source(*state.asset_url, plan.source, network)) s.asset_url = state.asset_url;
  s.source = plan.source;
  return s;
}

// The digest of a file already at the target, when it is the package.
core::Result<std::optional<std::string>> existing_digest(const DownloadPlan& plan) {
  QP_TRY_ASSIGN(RegularFile file, open_regular_file(plan.target_path));
  // Comes before hashing, so a file of the wrong size need not be read through.
  if (plan.size != 0 && file.size() != plan.size) return std::optional<std::string>();
  if (!plan.sha256 && plan.require_sha256) return missing_sha256();
  QP_TRY_ASSIGN(std::string digest, sha256_hex(plan.target_path));
  if (plan.sha256 && !sha256_equal(*plan.sha256, digest)) return std::optional<std::string>();
  return std::optional<std::string>(digest);
}

}  // namespace

core::AppError hash_mismatch_error(const std::string& expected, const std::string& actual) {
  return errors::with_detail(errors::with_detail(errors::app_error("updateDownloadHashMismatch", "下载文件哈希校验失败"),
                                                 "expectedSha256", expected),
                             "actualSha256", actual);
}

// For a package of unknown size, expectedSize holds the limit that was passed, not a size from the
// source.
core::AppError size_mismatch_error(std::uint64_t expected, std::uint64_t actual) {
  return errors::with_detail(errors::with_detail(errors::app_error("updateDownloadSizeMismatch", "下载文件大小校验失败"),
                                                 "expectedSize", std::to_string(expected)),
                             "actualSize", std::to_string(actual));
}

// Has the same code as a failed request, so an interrupted body is retried too.
core::AppError download_network_read_error(const std::string& error_text) {
  return errors::app_error("updateDownloadNetwork", "下载过程中网络中断：" + error_text);
}

// Timeouts, network errors and the statuses 408, 429 and 500 to 599 are worth another attempt: 503
// is retried, 404 is not. Size and digest mismatches end the download at once.
bool should_retry(const core::AppError& error) {
  if (error.code == "updateDownloadNetwork" || error.code == "updateDownloadTimeout") return true;
  if (error.code != "updateDownloadHttpStatus") return false;
  auto it = error.details.find("statusCode");
  if (it == error.details.end()) return false;
  std::string_view text = it->second;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // At most five digits, so stoi cannot overflow; "99999" gets past this line and fails the range
  // test below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int status = std::stoi(std::string(text));
  return status <= 65535 && (status == 408 || status == 429 || (status >= 500 && status <= 599));
}

// Keeps the part file beside its final file, which the rename relies on. A path without a file
// name, or with one that is not valid UTF-8, gives "download.part".
fs::path part_path_for(const fs::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || !core::is_valid_utf8(name)) name = "download";
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return parent / (name + ".part");
}

core::Result<bool> verify_existing_file(const DownloadPlan& plan) {
  QP_TRY_ASSIGN(auto digest, existing_digest(plan));
  return digest.has_value();
}

// The average since the start, not the current rate: 3000000 bytes after 1.5 seconds give 2000000.
// Practically no elapsed time gives 0, and a rate too large for the type is capped, since
// converting it would be undefined.
std::uint64_t progress_speed(std::uint64_t bytes, Clock::time_point started) {
  const double s = std::chrono::duration<double>(Clock::now() - started).count();
  if (s <= 2.220446049250313e-16) return 0;
  const double rate = std::round(static_cast<double>(bytes) / s);
  if (!(rate > 0)) return 0;
  if (rate >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(rate);
}

UpdateDownloadProgressDto progress_payload(const DownloadPlan& plan, std::uint64_t downloaded,
                                           std::optional<std::uint64_t> total, std::uint64_t bytes_per_second) {
  return UpdateDownloadProgressDto{plan.version,
                                   plan.asset_name,
                                   downloaded,
                                   total,
                                   UpdateDownloadProgressDto::percent_of(downloaded, total),
                                   bytes_per_second,
                                   plan.source};
}

core::Result<UpdateStateDto> download_with_persisted_plan(const UpdatePaths& paths, const UpdateStateDto& state,
                                                          const DownloadPlan& plan, const CancelFlag& cancel,
                                                          const ProgressSink& progress,
                                                          const TransferContext& context) {
  UpdateStateDto downloading = snapshot(state, plan, context.network);
  QP_TRY(state::save(paths, downloading));

  // Whatever the plan says, nothing is written outside the downloads
  // directory.
  // (The directory is judged, not the file: a link planted as the file is
  // removed below rather than followed.)
  if (!core::is_proper_descendant(paths.downloads_dir(), plan.target_path.parent_path()) ||
      !core::is_normal_component(plan.target_path.filename().native()) ||
      plan.part_path.parent_path() != plan.target_path.parent_path()) {
    return core::AppError("unsafePath", "下载目标不在更新下载目录中：" + path_text(plan.target_path));
  }

  // emplace destroys the previous attempt, which closes its part file, and starts hash and count
  // afresh.
  std::optional<Transfer> last;
  auto run = [&]() -> core::Result<Attempt> {
    std::error_code ec;
    fs::create_directories(plan.target_path.parent_path(), ec);
    if (ec) return core::AppError::io(ec);
    struct stat st{};
    // lstat looks at the link itself; stat would describe the file it points to.
    if (::lstat(plan.target_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link is never taken for the package: it goes, and the package
      // is fetched into a file of its own.
      QP_TRY(remove_file(plan.target_path));
    } else if (::lstat(plan.target_path.c_str(), &st) == 0) {
      QP_TRY_ASSIGN(auto digest, existing_digest(plan));
      if (digest) {
        if (progress) progress(progress_payload(plan, plan.size, plan.size, 0));
        // No part path, as nothing was fetched. The size found on disk fills in when the plan has
        // none.
        return Attempt{plan.target_path, {}, *digest, plan.size != 0 ? plan.size : static_cast<std::uint64_t>(st.st_size)};
      }
      QP_TRY(remove_file(plan.target_path));
    }
    // Also clears a link left under this name, which would make opening the part file fail.
    QP_TRY(remove_file(plan.part_path));
    if (is_set(cancel)) return cancelled();
    for (int index = 0;; ++index) {
      last.emplace(plan, cancel, progress, context);
      auto outcome = last->attempt();
      if (outcome.ok()) return outcome;
      if (auto stray = last->stray_part()) (void)remove_file(*stray);
      // index counts from 0: with three attempts, a failure at 0 or 1 may wait and go on, and one
      // at 2 is returned. kRetryDelays therefore needs an entry for each attempt but the last.
      if (!should_retry(outcome.error()) || index >= kAttempts - 1) return outcome;
      (void)remove_file(plan.part_path);
      const auto delay = kRetryDelays[index];
      if (context.sleep) context.sleep(delay);
      else std::this_thread::sleep_for(delay);
      // The flag is read again after the wait, so a cancel raised meanwhile starts no further
      // request.
      if (is_set(cancel)) return cancelled();
    }
  };
  auto done = run();
  if (!done.ok()) {
    (void)remove_file(plan.part_path);
    return std::move(done).error();
  }

  // Built on the snapshot, so source, version and address stay as they were saved at the start.
  UpdateStateDto downloaded = downloading;
  downloaded.status = UpdateStatus::Downloaded;
  downloaded.asset_path = path_text(done->final_path);
  downloaded.downloaded_at = core::now_utc();
  // A source that gave no digest or size: what was received and checked is
  // what the install verifies against.
  if (!downloaded.asset_sha256) downloaded.asset_sha256 = done->digest;
  // An unset size and a size of 0 both mean unknown here.
  if (downloaded.asset_size.value_or(0) == 0) downloaded.asset_size = done->count;
  // If this save fails the download counts as failed although the package is in place; a later run
  // can accept it through existing_digest if it lies at the plan's target.
  QP_TRY(state::save(paths, downloaded));
  return downloaded;
}

}  // namespace updater::download
