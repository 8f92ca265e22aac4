#pragma once

#include "updater/platform.hpp"

namespace test_support {

// A platform a test checks for, in place of the Linux copy running it.
inline updater::PlatformInfo platform_of(updater::Os os, updater::Arch arch, updater::InstallKind kind,
                                         const char* version = "1.2.0") {
  updater::PlatformInfo p;
  p.current_version = version;
  p.os = os;
  p.arch = arch;
  p.install_kind = kind;
  return p;
}

inline updater::PlatformInfo windows_nsis() {
  return platform_of(updater::Os::Windows, updater::Arch::X86_64, updater::InstallKind::WindowsNsis);
}

inline updater::PlatformInfo macos_bundle() {
  return platform_of(updater::Os::Macos, updater::Arch::Aarch64, updater::InstallKind::MacosAppBundle);
}

}  // namespace test_support
