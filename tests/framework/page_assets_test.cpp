#include "framework/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string compress(const std::string& s) {
  size_t size = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

struct Fixture {
  std::vector<std::string> packed;
  std::vector<framework::EmbeddedAsset> table;
  Fixture() {
    const char* paths[] = {"/index.html", "/assets/index-DDp9_I5J.js", "/about.html", "/docs/index.html",
                           "/assets/a b.css"};
    packed.reserve(std::size(paths));
    for (const char* p : paths) packed.push_back(compress(std::string("content of ") + p));
    for (std::size_t i = 0; i < packed.size(); ++i) table.push_back({paths[i], packed[i]});
  }
};

TEST(PageLookup, PathsFindTheirFileOrFallBackToTheEntryPage) {
  Fixture f;
  struct {
    const char* request;
    const char* found;
    std::vector<std::string> misses;
  } cases[] = {
      {"/", "/index.html", {}},
      {"", "/index.html", {}},
      {"/index.html", "/index.html", {}},
      {"index.html", "/index.html", {}},
      {"/index.html?view=notepad&standby=1", "/index.html", {}},
      {"/assets/index-DDp9_I5J.js", "/assets/index-DDp9_I5J.js", {}},
      {"/assets/index-DDp9_I5J.js#x", "/assets/index-DDp9_I5J.js", {}},
      {"/about", "/about.html", {"/about"}},
      {"/docs/", "/docs/index.html", {"/docs", "/docs.html"}},
      {"/assets/a%20b.css", "/assets/a b.css", {}},
      {"/notepad", "/index.html", {"/notepad", "/notepad.html", "/notepad/index.html"}},
      {"/assets/missing.js?v=1", "/index.html",
       {"/assets/missing.js", "/assets/missing.js.html", "/assets/missing.js/index.html"}},
  };
  for (const auto& c : cases) {
    auto r = framework::lookup_page(f.table, c.request);
    ASSERT_NE(r.asset, nullptr) << c.request;
    EXPECT_EQ(r.asset->path, c.found) << c.request;
    EXPECT_EQ(r.misses, c.misses) << c.request;
  }
}

TEST(PageLookup, NoEntryPageMeansNoAnswer) {
  Fixture f;
  f.table.erase(f.table.begin());  // drop /index.html
  auto r = framework::lookup_page(f.table, "/nothing");
  EXPECT_EQ(r.asset, nullptr);
  EXPECT_EQ(r.misses.back(), "/index.html");
}

TEST(PageLookup, StoredBytesComeBackUnchanged) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7919 % 251));
  EXPECT_EQ(framework::brotli_decompress(compress(big)), big);
  EXPECT_EQ(framework::brotli_decompress(compress("")), "");
  std::string damaged = compress(big);
  damaged.resize(damaged.size() / 2);
  EXPECT_FALSE(framework::brotli_decompress(damaged));
}

TEST(PageLookup, ContentTypes) {
  struct {
    const char* path;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-x.js", "", "text/javascript"},
      {"/assets/index-x.css", "", "text/css"},
      {"/assets/KaTeX_Main-Regular-x.ttf", "", "font/ttf"},
      {"/assets/KaTeX_Main-Regular-x.woff", "", "font/woff"},
      {"/assets/KaTeX_Main-Regular-x.woff2", "", "font/woff2"},
      {"/home/u/p/IMAGE.PNG", "", "image/png"},
      {"/home/u/p/noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/home/u/p/noext", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/home/u/p/noext", std::string("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {"/home/u/p/noext", "plain", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(PercentCoding, DecodesOnceAndRoundTrips) {
  EXPECT_EQ(framework::percent_decode("%2Fhome%2Fa%20b"), "/home/a b");
  EXPECT_EQ(framework::percent_decode("%252F"), "%2F");
  EXPECT_EQ(framework::percent_decode("100%"), "100%");
  EXPECT_EQ(framework::percent_decode("%zz%4"), "%zz%4");
  const std::string odd = "/home/u/图片 #1?&%.png";
  EXPECT_EQ(framework::percent_decode(framework::percent_encode_component(odd)), odd);
}

}  // namespace
