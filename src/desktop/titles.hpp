#pragma once

// Window titles after the interface language changed.

#include "core/locales.hpp"
#include "core/result.hpp"
#include "desktop/host.hpp"

namespace desktop {

// The main window gets the product name, every notepad and tile window
// (hidden standby notepads too) its kind's title; other windows keep
// theirs. The first failure is returned; later windows keep their titles.
core::Status retitle_windows(Host& host, locales::Locale locale);

}  // namespace desktop
