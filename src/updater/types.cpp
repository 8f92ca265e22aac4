#include "updater/types.hpp"

#include <algorithm>
#include <cmath>

namespace updater {

std::string unknown_variant_message(std::string_view text, const std::string_view* accepted, std::size_t count) {
  std::string out = "unknown variant `" + std::string(text) + "`, expected ";
  auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (count == 1) return out + quoted(accepted[0]);
  if (count == 2) return out + quoted(accepted[0]) + " or " + quoted(accepted[1]);
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += quoted(accepted[i]);
  }
  return out;
}

std::optional<double> UpdateDownloadProgressDto::percent_of(std::uint64_t downloaded,
                                                            std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  return std::min(100.0, static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0);
}

nlohmann::ordered_json UpdateDownloadProgressDto::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["version"] = version;
  j["assetName"] = asset_name;
  j["downloadedBytes"] = downloaded_bytes;
  j["totalBytes"] = total_bytes ? nlohmann::ordered_json(*total_bytes) : nlohmann::ordered_json(nullptr);
  j["percent"] = percent && std::isfinite(*percent) ? nlohmann::ordered_json(*percent) : nlohmann::ordered_json(nullptr);
  j["bytesPerSecond"] = bytes_per_second;
  j["source"] = source;
  return j;
}

}  // namespace updater
