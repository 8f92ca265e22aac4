#include <gtest/gtest.h>

#include "core/url.hpp"
#include "updater/download/url_policy.hpp"
#include "updater/net/url.hpp"

namespace {

using namespace updater::download;
using updater::DownloadSourceUsed;

const updater::net::NetworkSettings kSettings = updater::net::NetworkSettings::production();

TEST(DownloadUrlPolicy, Validation) {
  struct Row { const char* url; const char* code; const char* message; const char* detail; };
  const Row rows[] = {
      {"https://github.com/o/r/releases/download/v1/a.exe", "", "", ""},
      {"https://user:pw@objects.githubusercontent.com:8443/a.exe?sig=1#f", "", "", ""},
      {"https://GitHub.COM/a", "", "", ""},
      {"https://release-assets.githubusercontent.com/a", "", "", ""},
      {"https://mirrorchyan.com/a", "", "", ""},
      {"https://www.mirrorchyan.com/a", "", "", ""},
      {"https://a.b.dl.MirrorChyan.com/a", "", "", ""},
      {"http://github.com/a?x=1", "updateDownloadUrlInvalid", "下载地址必须使用 HTTPS", "http://github.com/a"},
      {"mailto:someone@github.com", "updateDownloadUrlInvalid", "下载地址缺少主机名", nullptr},
      {"https://evilmirrorchyan.com/a", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中",
       "https://evilmirrorchyan.com/a"},
      {"https://api.github.com/a", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中", "https://api.github.com/a"},
      {"https://x:y@evil.example:99/p?q=secret#f", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中",
       "https://evil.example/p"},
      {"https://[::1]/a", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中", "https://[::1]/a"},
      {"github.com/a?token=t", "updateDownloadUrlInvalid", "下载地址格式无效：relative URL without a base",
       "github.com/a"},
      {"https://github.com:99999/a?token=t", "updateDownloadUrlInvalid", "下载地址格式无效：port number out of range",
       "https://github.com:99999/a"},
  };
  for (const auto& row : rows) {
    auto r = validate_download_url(row.url, kSettings);
    if (!*row.code) {
      ASSERT_TRUE(r.ok()) << row.url << " " << r.error().debug();
      EXPECT_EQ(r->href(), core::parse_url(row.url)->href());  // nothing removed
      continue;
    }
    ASSERT_FALSE(r.ok()) << row.url;
    EXPECT_EQ(r.error().code, row.code) << row.url;
    EXPECT_EQ(r.error().message, row.message) << row.url;
    if (row.detail) {
      EXPECT_EQ(r.error().details.at("url"), row.detail) << row.url;
    } else {
      EXPECT_TRUE(r.error().details.empty());
    }
  }
}

TEST(DownloadUrlPolicy, SanitizedForm) {
  auto url = core::parse_url("https://u:p@objects.githubusercontent.com:8443/a/b.exe?sig=1#frag");
  EXPECT_EQ(sanitize_url(*url), "https://objects.githubusercontent.com/a/b.exe");
}

TEST(DownloadUrlPolicy, SourceMembership) {
  struct Row { const char* url; bool mirror; bool github; };
  const Row rows[] = {
      {"https://mirrorchyan.com/a", true, false},
      {"http://dl.mirrorchyan.com/a", true, false},
      {"https://x.y.mirrorchyan.com/a", true, false},
      {"https://notmirrorchyan.com/a", false, false},
      {"https://github.com/a", false, true},
      {"https://api.GitHub.com/a", false, true},  // GitHub's, yet not on the download list
      {"https://objects.githubusercontent.com/a", false, true},
      {"https://evilgithub.com/a", false, false},
      {"not a url", false, false},
      {"mailto:a@github.com", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(direct_url_matches_source(row.url, DownloadSourceUsed::MirrorChyan, kSettings), row.mirror) << row.url;
    EXPECT_EQ(direct_url_matches_source(row.url, DownloadSourceUsed::Github, kSettings), row.github) << row.url;
  }
  EXPECT_FALSE(is_mirror_chyan_download_host("", kSettings));
  EXPECT_TRUE(is_mirror_chyan_download_host("WWW.MirrorChyan.com", kSettings));
}

// What we hand the transfer library is our serialisation; its own reading
// of that text must find the host we checked.
TEST(DownloadUrlPolicy, TheTransferLibrarySeesTheCheckedHost) {
  const char* tricky[] = {
      "https:\\\\github.com\\a\\b.exe",
      "https://github.com\\@evil.example/x",
      "https://evil.example\\@github.com/x",
      "https://user@evil.example@github.com/x",
      "https://github.com%2eevil.example/x",
      "https://git\thub.com/a/%2e%2E/b",
      "https://0x7f.1/x",
      "https://2130706433/x",
      "https://[0:0::1]/x",
      "https://github.com./x",
      "  https://GITHUB.com:443/a b?c d#e f",
      "https://github.com/a/../../%2e%2e/b",
  };
  for (const char* text : tricky) {
    auto ours = core::parse_url(text);
    ASSERT_TRUE(ours) << text;
    auto theirs = updater::net::Url::parse(ours->href());
    ASSERT_TRUE(theirs) << ours->href();
    std::string host = *ours->host;
    EXPECT_EQ(theirs->host(), host) << text << " -> " << ours->href();
  }
}

}  // namespace
