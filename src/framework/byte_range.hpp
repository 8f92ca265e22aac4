#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace framework {

// One byte range of a file, both ends included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeOutcome { Whole, Partial, Unsatisfiable };

struct RangeAnswer {
  RangeOutcome outcome = RangeOutcome::Whole;
  ByteRange range;
};

// Reads an HTTP Range header ("bytes=0-99", "bytes=100-", "bytes=-50")
// against a file of `size` bytes. A header we cannot read, another unit or
// several ranges answer the whole file, as a server may.
RangeAnswer parse_range(std::string_view header, std::uint64_t size);

}  // namespace framework
