#pragma once

// Moving one package from its address into the downloads directory and
// proving it complete: every attempt from the first byte, transient
// failures retried, redirects followed by hand through the URL policy, the
// SHA-256 fed from the same pieces that are written.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/url.hpp"
#include "updater/net/settings.hpp"
#include "updater/paths.hpp"
#include "updater/state_record.hpp"
#include "updater/task_slot.hpp"
#include "updater/types.hpp"

namespace updater::download {

using ProgressSink = std::function<void(const UpdateDownloadProgressDto&)>;

// One planned package download; never written to disk.
struct DownloadPlan {
  std::string version;
  std::string asset_name;
  core::Url url;  // accepted by validate_download_url
  std::filesystem::path target_path;  // downloads / version / asset_name
  std::filesystem::path part_path;    // target_path with ".part" appended
  std::optional<std::string> sha256;
  std::uint64_t size = 0;  // 0: no expectation
  DownloadSourceUsed source = DownloadSourceUsed::Github;
  bool require_sha256 = false;
};

// What a transfer needs besides the plan. Tests hand in their own server
// trust and sleep.
struct TransferContext {
  net::NetworkSettings network = net::NetworkSettings::production();
  std::function<void(std::chrono::milliseconds)> sleep;  // none: the thread sleeps
};

inline constexpr int kAttempts = 4;
inline constexpr std::chrono::milliseconds kRetryDelays[3] = {std::chrono::seconds(1), std::chrono::seconds(3),
                                                              std::chrono::seconds(8)};
inline constexpr int kMaxRedirects = 5;
inline constexpr std::chrono::milliseconds kProgressInterval{200};
// Pieces taken from the response body at a time.
inline constexpr std::size_t kBodyReadSize = 65536;
// Without a size to hold it to, a body stops here.
inline constexpr std::uint64_t kUnsizedLimit = 2ULL << 30;

// Records "downloading", reuses a verified earlier file or transfers the
// package, and records "downloaded". Gives the saved "downloaded" record.
// On failure the caller records it; nothing of the transfer is left.
core::Result<UpdateStateDto> download_with_persisted_plan(const UpdatePaths& paths, const UpdateStateDto& state,
                                                          const DownloadPlan& plan, const CancelFlag& cancel,
                                                          const ProgressSink& progress,
                                                          const TransferContext& context = {});

// Network and time-out failures, and 408, 429 and 5xx answers.
bool should_retry(const core::AppError& error);

// "<name>.part" beside `path` ("download.part" without a usable name).
std::filesystem::path part_path_for(const std::filesystem::path& path);

// True when the file at the plan's target is the package: its size when
// the plan has one, its SHA-256 when the plan has one (any letter case).
// Only a regular file is read.
core::Result<bool> verify_existing_file(const DownloadPlan& plan);

core::AppError hash_mismatch_error(const std::string& expected, const std::string& actual);
core::AppError size_mismatch_error(std::uint64_t expected, std::uint64_t actual);
core::AppError download_network_read_error(const std::string& error_text);

// Mean bytes per second since `started`, rounded; 0 for no time at all.
std::uint64_t progress_speed(std::uint64_t bytes, std::chrono::steady_clock::time_point started);

UpdateDownloadProgressDto progress_payload(const DownloadPlan& plan, std::uint64_t downloaded,
                                           std::optional<std::uint64_t> total, std::uint64_t bytes_per_second);

}  // namespace updater::download
