#pragma once

// The page's files as compiled into the executable, and how a request path
// on our app scheme finds one of them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct EmbeddedAsset {
  std::string_view path;    // "/index.html", "/assets/index-abcdefgh.js"
  std::string_view brotli;  // the file's bytes, compressed
};

using AssetTable = std::span<const EmbeddedAsset>;

struct PageLookup {
  const EmbeddedAsset* asset = nullptr;
  // Names tried without success before the answer, in order (for the log).
  std::vector<std::string> misses;
};

// Percent escapes decoded once; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);
std::string percent_encode_component(std::string_view text);

// Finds the file for a request path (query already removed or not): exact
// name, then name + ".html", name + "/index.html", then the entry page.
PageLookup lookup_page(AssetTable table, std::string_view request_path);

// Decompressed bytes; empty optional when the stored bytes are damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// Content type from the file name, falling back to a look at the bytes.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace framework
