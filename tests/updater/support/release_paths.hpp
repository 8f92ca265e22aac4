#pragma once

#include <string>

namespace test_support {

// Where the fake servers answer the release sources' questions for the
// newest release: written out here rather than built from the code's own
// names, so that a changed path shows as a failing test.
inline const std::string kGithubLatest = "/repos/Orvane/tamsel-quirepad/releases/latest";
inline const std::string kMirrorLatest = "/api/resources/tamsel/latest";

}  // namespace test_support
