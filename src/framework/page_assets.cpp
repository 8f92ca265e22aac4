/*
 * Turns a request path into one of the embedded files, unpacks such a file's bytes and picks a
 * content type for them. The lookup cuts and decodes the path, then compares it with the table's
 * names; the asset it finds holds compressed bytes, which must go through the decompressor before
 * they can be served or sniffed for a type. The functions share no mutable state, so none depends
 * on an earlier call.
 */
#include "framework/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace framework {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Case-sensitive linear search. The pointer goes into the table's own storage, so it lives only as
// long as that does.
const EmbeddedAsset* find_exact(AssetTable table, std::string_view key) {
  auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == key; });
  return it == table.end() ? nullptr : &*it;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs both digits inside the text, so a trailing "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Steps past the digits, so decoded output is never decoded again: "%2541" becomes "%41",
        // not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up index the digit table correctly: 0xC3 gives hex[12] and
  // hex[3], "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

PageLookup lookup_page(AssetTable table, std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a query.
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  PageLookup result;
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    // With only "/index.html" in the table, "/notes/" finds it last, after the misses "/notes",
    // "/notes.html" and "/notes/index.html". The asset stays null only if all four fail.
    if ((result.asset = find_exact(table, candidate))) return result;
    result.misses.push_back(candidate);
  }
  return result;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  std::array<uint8_t, 64 * 1024> buf;
  size_t avail_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult r;
  do {
    size_t avail_out = buf.size();
    uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // Truncated or empty input ends the loop asking for more input and fails here; bytes left after
  // a complete stream fail too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  static constexpr std::pair<std::string_view, std::string_view> by_ext[] = {
      {".html", "text/html"},      {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},
      {".bmp", "image/bmp"},       {".ico", "image/x-icon"},      {".avif", "image/avif"},
      {".ttf", "font/ttf"},        {".otf", "font/otf"},          {".woff", "font/woff"},
      {".woff2", "font/woff2"},    {".txt", "text/plain"},        {".md", "text/markdown"},
      {".wasm", "application/wasm"}, {".mp4", "video/mp4"},       {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},      {".pdf", "application/pdf"},
  };
  auto slash = path.find_last_of('/');
  // Only the last path segment counts, so a dot in a directory name is not taken for an extension.
  auto name = lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) {
    std::string_view ext = std::string_view(name).substr(dot);
    for (const auto& [e, type] : by_ext) {
      // A known extension wins without a look at the bytes; an unknown one falls through to them.
      if (e == ext) return std::string(type);
    }
  }
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    // The size check comes first because substr throws when `at` lies past the end.
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length and are skipped; other RIFF formats do not match.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("BM")) return "image/bmp";
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts("<svg") || starts("<?xml")) return "image/svg+xml";
  if (starts("<!doctype html") || starts("<!DOCTYPE html") || starts("<html")) return "text/html";
  return "application/octet-stream";
}

}  // namespace framework
