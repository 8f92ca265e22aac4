#pragma once

#include "framework/acl.hpp"

namespace context {

// What the page's windows may call of the framework and its plugins. Fixed
// at build time; the application's own commands are not in it.
framework::GrantTable build_grants();

}  // namespace context
