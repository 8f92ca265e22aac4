#pragma once

#include <string>

namespace store_test {

// A note text whose every version is distinct from start to end, so that a
// torn write (part old, part new, or cut short) cannot pass for a version.
inline std::string crash_content(int note, long version) {
  const std::string tag = "note " + std::to_string(note) + " version " + std::to_string(version);
  std::string body = tag + "\n";
  for (int line = 0; line < 200; ++line) body += tag + " line " + std::to_string(line) + " ................\n";
  return body + "end of " + tag + "\n";
}

inline std::string crash_title(int note, long version) {
  return "T" + std::to_string(note) + (version % 2 ? " odd" : " even");
}

}  // namespace store_test
