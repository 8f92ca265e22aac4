#include <gtest/gtest.h>

#include "core/url.hpp"

namespace {

using core::parse_url;

// Inputs and what the standard makes of them.
TEST(WhatwgUrl, AbsoluteInputs) {
  struct Row { const char* input; const char* href; const char* host; };
  const Row rows[] = {
      {"https://Example.COM/a/b?x=1#f", "https://example.com/a/b?x=1#f", "example.com"},
      {"  https://example.com/\t\na\rb  ", "https://example.com/ab", "example.com"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b", "example.com"},
      {"https:example.com/x", "https://example.com/x", "example.com"},
      {"https:////example.com///x", "https://example.com///x", "example.com"},
      {"https://user:pa ss@example.com:8443/p", "https://user:pa%20ss@example.com:8443/p", "example.com"},
      {"https://a@b@example.com/", "https://a%40b@example.com/", "example.com"},
      {"https://example.com:443/", "https://example.com/", "example.com"},
      {"https://example.com:/", "https://example.com/", "example.com"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c", "example.com"},
      {"https://example.com/a/%2e/b/%2E%2e/c", "https://example.com/a/c", "example.com"},
      {"https://example.com/a/..", "https://example.com/", "example.com"},
      {"https://example.com/../../x", "https://example.com/x", "example.com"},
      {"https://example.com/ä <>\"`{}?q=ä '#f <>`", "https://example.com/%C3%A4%20%3C%3E%22%60%7B%7D?q=%C3%A4%20%27#f%20%3C%3E%60",
       "example.com"},
      {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1"},
      {"https://0177.0.0.1/", "https://127.0.0.1/", "127.0.0.1"},
      {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1"},
      {"https://127.0.0.1./", "https://127.0.0.1/", "127.0.0.1"},
      {"https://%65xample.com/", "https://example.com/", "example.com"},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/", "[::1]"},
      {"https://[2001:DB8:0:0:1:0:0:1]:8080/", "https://[2001:db8::1:0:0:1]:8080/", "[2001:db8::1:0:0:1]"},
      {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]"},
      {"HTTP://example.com", "http://example.com/", "example.com"},
      {"mailto:someone@example.com", "mailto:someone@example.com", ""},
      {"x-app://Host/P", "x-app://Host/P", "Host"},
      {"file:///tmp/a b", "file:///tmp/a%20b", ""},
  };
  for (const auto& row : rows) {
    std::string error;
    auto url = parse_url(row.input, nullptr, &error);
    ASSERT_TRUE(url) << row.input << ": " << error;
    EXPECT_EQ(url->href(), row.href) << row.input;
    EXPECT_EQ(url->host.value_or(""), row.host) << row.input;
    // Serialising is stable: reading our own output gives the same URL.
    EXPECT_EQ(parse_url(url->href())->href(), url->href());
  }
}

TEST(WhatwgUrl, RejectedInputs) {
  struct Row { const char* input; const char* error; };
  const Row rows[] = {
      {"", "relative URL without a base"},
      {"/relative/only", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://user@/x", "credentials without a host"},
      {"https://exa mple.com/", "forbidden domain code point"},
      {"https://exa%20mple.com/", "forbidden domain code point"},
      {"https://exam\x7fple.com/", "forbidden domain code point"},
      {"https://例子.测试/", "international domain names are not supported"},
      {"https://example.com:99999/", "port number out of range"},
      {"https://example.com:8a/", "invalid port number"},
      {"https://1.2.3.4.5/", "IPv4 address with too many parts"},
      {"https://256.0.0.1/", "IPv4 address part out of range"},
      {"https://0x100000000/", "IPv4 address part out of range"},
      {"https://1.0x/", ""},
      {"https://[::1/", "unterminated IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"https://[::1::2]/", "invalid IPv6 address"},
  };
  for (const auto& row : rows) {
    std::string error;
    auto url = parse_url(row.input, nullptr, &error);
    if (std::string(row.error).empty()) {
      EXPECT_TRUE(url) << row.input;  // "1.0x": the last part reads as hex 0
      continue;
    }
    EXPECT_FALSE(url) << row.input << " -> " << (url ? url->href() : "");
    EXPECT_EQ(error, row.error) << row.input;
  }
}

TEST(WhatwgUrl, RelativeReferences) {
  const auto base = parse_url("https://dl.example.com/a/b/c?q=1#f");
  ASSERT_TRUE(base);
  struct Row { const char* ref; const char* href; };
  const Row rows[] = {
      {"d", "https://dl.example.com/a/b/d"},
      {"./d/", "https://dl.example.com/a/b/d/"},
      {"../d", "https://dl.example.com/a/d"},
      {"../../../../d", "https://dl.example.com/d"},
      {"/d?x", "https://dl.example.com/d?x"},
      {"\\d", "https://dl.example.com/d"},
      {"?y=2", "https://dl.example.com/a/b/c?y=2"},
      {"#g", "https://dl.example.com/a/b/c?q=1#g"},
      {"", "https://dl.example.com/a/b/c?q=1"},
      {"//other.example.org/x", "https://other.example.org/x"},
      {"\\\\other.example.org\\x", "https://other.example.org/x"},
      {"https:rel", "https://dl.example.com/a/b/rel"},
      {"http://plain.example.com/", "http://plain.example.com/"},
      {"%2e%2e/x", "https://dl.example.com/a/x"},
  };
  for (const auto& row : rows) {
    auto url = parse_url(row.ref, &*base);
    ASSERT_TRUE(url) << row.ref;
    EXPECT_EQ(url->href(), row.href) << row.ref;
  }
}

TEST(WhatwgUrl, FormEncoding) {
  EXPECT_EQ(core::form_urlencode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
}

}  // namespace
