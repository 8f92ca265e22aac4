#pragma once

#include "framework/app_context.hpp"

namespace context {

inline constexpr const char* kProductName = "tamsel-quirepad";
inline constexpr const char* kAppVersion = "1.0.4";
inline constexpr const char* kIdentifier = "com.tamsel-quirepad.app";
inline constexpr const char* kMainWindowLabel = "main";

// The application's fixed configuration around the embedded page. Throws
// std::runtime_error when a compiled-in text does not parse (a build fault).
framework::Context build_context(framework::AssetTable page);

// The compiled-in main window: created hidden at start, shown by the setup.
framework::WindowConfig main_window_config();

// The embedded page (generated at build time from the page's build output).
framework::AssetTable page_assets();

}  // namespace context
