/*
 * Checks the version parser, its error texts, the ordering of versions and the stripping of a
 * leading letter. Parsing gives an optional version, which is written back to text, ranked by
 * `compare_precedence` or compared for equality; the last two treat build metadata differently.
 */
#include <gtest/gtest.h>

#include "core/semver.hpp"

using core::parse_semver;

TEST(SemVer, AcceptedTexts) {
  struct Row { const char* text; std::uint64_t major, minor, patch; const char* pre; const char* build; };
  // Leading zeros are accepted in build metadata, as in "001", though the next test refuses them
  // elsewhere. The last row is the largest 64-bit value and must still fit.
  const Row rows[] = {
      {"1.2.0", 1, 2, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"2.10.0-beta.1+abc", 2, 10, 0, "beta.1", "abc"},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"1.0.0+001.sha.5114f85", 1, 0, 0, "", "001.sha.5114f85"},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
  };
  for (const auto& row : rows) {
    auto v = parse_semver(row.text);
    ASSERT_TRUE(v) << row.text;
    EXPECT_EQ(v->major, row.major);
    EXPECT_EQ(v->minor, row.minor);
    EXPECT_EQ(v->patch, row.patch);
    EXPECT_EQ(v->pre, row.pre);
    EXPECT_EQ(v->build, row.build);
    // Writing the version out again must give back the very text that was read.
    EXPECT_EQ(core::to_string(*v), row.text);
  }
}

TEST(SemVer, RejectedTextsSayWhy) {
  struct Row { const char* text; const char* message; };
  // Each row breaks one rule, and the message names the part where reading stopped. White space is
  // not trimmed here, "é" is reported as a whole character and not as a byte, and the long number
  // is one above the largest accepted in the previous test.
  const Row rows[] = {
      {"", "empty string, expected a semantic version"},
      {"1.0", "unexpected end of input after minor version number"},
      {"1.0.04", "invalid leading zero in patch version number"},
      {"1.0.4-", "empty identifier segment in pre-release"},
      {"1.0.4-01", "invalid leading zero in pre-release identifier"},
      {"1.0.4-a..b", "empty identifier segment in pre-release"},
      {"1.0.4+", "empty identifier segment in build metadata"},
      {"1.0.4-é", "unexpected character 'é' in pre-release identifier"},
      {" 1.0.4", "unexpected character ' ' while parsing major version number"},
      {"v1.0.4", "unexpected character 'v' while parsing major version number"},
      {"1.0.4 ", "unexpected character ' ' after patch version number"},
      {"1.x.4", "unexpected character 'x' while parsing minor version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds the 64-bit range"},
      {"nightly", "unexpected character 'n' while parsing major version number"},
  };
  for (const auto& row : rows) {
    core::SemVerError error;
    // A failed parse returns nothing and puts the reason into the error passed in.
    EXPECT_FALSE(parse_semver(row.text, &error)) << row.text;
    EXPECT_EQ(error.message, row.message) << row.text;
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardOrder) {
  // Each version ranks below the next one.
  const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",            "1.1.0",         "2.0.0",            "10.0.0"};
  // Only neighbours are compared, 11 pairs for the 12 versions, so the loop stops one short of the
  // end. The pair "beta.2" and "beta.11" fails if numeric identifiers are compared as text, where
  // "11" would come before "2".
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(core::compare_precedence(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    // The reverse is checked as well, so a comparison that always answers less cannot pass.
    EXPECT_EQ(core::compare_precedence(*b, *a), std::strong_ordering::greater);
  }
  // Numbers beyond 64 bits in a pre-release still compare by value.
  EXPECT_EQ(core::compare_precedence(*parse_semver("1.0.0-99999999999999999999"), *parse_semver("1.0.0-100000000000000000000")),
            std::strong_ordering::less);
}

TEST(SemVer, BuildMetadataCountsForEqualityOnly) {
  auto plain = *parse_semver("1.2.0"), built = *parse_semver("1.2.0+7");
  // Two versions can rank the same and still be unequal, so an equal rank must not be taken for
  // the same version.
  EXPECT_EQ(core::compare_precedence(plain, built), std::strong_ordering::equal);
  EXPECT_NE(plain, built);
  EXPECT_EQ(built, *parse_semver("1.2.0+7"));
}

TEST(SemVer, StripVersionText) {
  EXPECT_EQ(core::strip_version_text("  v1.2.0\n"), "1.2.0");
  EXPECT_EQ(core::strip_version_text("V1.2.0"), "1.2.0");
  // Just one "v" is removed, after the white space around the text. What remains is not checked to
  // be a version, as "nightly" below shows.
  EXPECT_EQ(core::strip_version_text("vv1.2.0"), "v1.2.0");
  EXPECT_EQ(core::strip_version_text("\u3000nightly"), "nightly");
}
