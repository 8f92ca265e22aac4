#pragma once

// SHA-256 of packages, streamed so that any size hashes in constant memory.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace updater {

// An incremental SHA-256: feed pieces in order, then take the digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // 64 lower-case hexadecimal digits. The hash is spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file's SHA-256 as 64 lower-case hexadecimal digits. Only a regular
// file is read: the open never blocks (a FIFO or device named by a state
// file must not hang a start-up), and anything else fails with "io".
core::Result<std::string> sha256_hex(const std::filesystem::path& path);

// Case-insensitive comparison of two hexadecimal digests.
bool sha256_equal(std::string_view a, std::string_view b);

}  // namespace updater
