#pragma once

// The mirror service's access key, kept only in the desktop's secret store
// (the Secret Service on Linux). Each call opens the entry afresh; nothing
// is cached, and the key is never written to a file or a message.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace updater {

struct CdkStore {
  // The entry's attributes. Items are found by these two alone, so a key
  // stored by another tool under the same names counts.
  std::string service = "tamsel-quirepad";
  std::string entry = "mirrorchyan-cdk";

  // The trimmed key; none when there is none, it is blank, or the store
  // cannot be read.
  std::optional<std::string> get_cdk() const;
  // Whether a non-blank key is stored; "updateSecureStoreUnavailable" when
  // the store cannot say.
  core::Result<bool> has_cdk() const;
  // Stores the trimmed text over any earlier key; "mirrorChyanCdkEmpty" for
  // a blank text. A failure leaves the earlier key in place.
  core::Status set_cdk(std::string_view text) const;
  // Removes the key; nothing stored is no error.
  core::Status clear_cdk() const;
};

}  // namespace updater
