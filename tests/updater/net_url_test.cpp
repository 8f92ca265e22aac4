#include <gtest/gtest.h>

#include "updater/net/url.hpp"

using updater::net::form_encode;
using updater::net::Url;

TEST(FormEncode, EncodesLikeAnHtmlForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"v1.2.0", "v1.2.0"},
      {"tamsel_quirepad", "tamsel_quirepad"},
      {"  key with spaces ", "++key+with+spaces+"},
      {"a&b=c?d/e+f", "a%26b%3Dc%3Fd%2Fe%2Bf"},
      {"*-._~", "*-._%7E"},
      {"\xe4\xb8\xad", "%E4%B8%AD"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
}

TEST(Url, SanitizedFormDropsCredentialsPortQueryAndFragment) {
  auto url = Url::parse("https://user:secret@Example.COM:8443/a/b.zip?cdk=KEY#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->sanitized(), "https://example.com/a/b.zip");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->query(), "cdk=KEY");
}

TEST(Url, ResolvesRelativeAndAbsoluteReferences) {
  auto base = Url::parse("https://github.com:9000/o/r/releases/download/v1/app.exe");
  ASSERT_TRUE(base);
  struct Case {
    const char* ref;
    const char* expected;
  } cases[] = {
      {"/other/path", "https://github.com:9000/other/path"},
      {"next.exe?x=1", "https://github.com:9000/o/r/releases/download/v1/next.exe?x=1"},
      {"https://objects.githubusercontent.com/f", "https://objects.githubusercontent.com/f"},
      {"http://github.com/plain", "http://github.com/plain"},
  };
  for (const auto& c : cases) {
    auto next = Url::resolve(*base, c.ref);
    ASSERT_TRUE(next) << c.ref;
    EXPECT_EQ(next->text(), c.expected) << c.ref;
  }
}

TEST(Url, RefusesTextThatIsNoAbsoluteUrl) {
  for (const char* bad : {"", "not a url", "/relative/only", "https://exa mple.com/"}) {
    std::string error;
    EXPECT_FALSE(Url::parse(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_FALSE(Url::parse(std::string_view("https://a.com/\0x", 16)));
}

TEST(Url, AppendsFormEncodedQueryPairsInOrder) {
  auto url = Url::parse("https://mirrorchyan.com/api/resources/tamsel/latest");
  ASSERT_TRUE(url);
  auto with = url->with_query_pairs({{"current_version", "v1.2.0"}, {"cdk", " a&b "}});
  EXPECT_EQ(with.text(), "https://mirrorchyan.com/api/resources/tamsel/latest?current_version=v1.2.0&cdk=+a%26b+");
}
