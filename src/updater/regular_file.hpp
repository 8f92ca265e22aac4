#pragma once

// Opening files the updater reads from its own directory or from paths a
// state file names. Only regular files are read, and the open never blocks:
// a FIFO or a device under such a name must not hang start-up.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace updater {

class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size, dev_t dev, ino_t ino) : fd_(fd), size_(size), dev_(dev), ino_(ino) {}
  RegularFile(RegularFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), size_(other.size_), dev_(other.dev_), ino_(other.ino_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  dev_t dev() const { return dev_; }
  ino_t ino() const { return ino_; }

 private:
  int fd_;
  std::uint64_t size_;
  dev_t dev_;
  ino_t ino_;
};

// Hands the file's bytes to `take` piece by piece until its end; `take`
// returns false to stop early (its own failure). Read errors are "io".
core::Status read_chunks(const RegularFile& file, const std::function<bool(const char*, std::size_t)>& take);

// "io" with the system's text, or "not a regular file".
core::Result<RegularFile> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file; with a non-zero `max_bytes`, a
// longer file fails with "file too large" before more is read.
core::Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = 0);

}  // namespace updater
