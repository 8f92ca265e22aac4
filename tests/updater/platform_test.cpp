#include <gtest/gtest.h>

#include <filesystem>

#include "updater/platform.hpp"

namespace {

using namespace updater;
using platform::find_macos_app_bundle;
using platform::infer_asset_from_filename;

PlatformInfo info(Os os, Arch arch, InstallKind kind, std::optional<std::string> exe) {
  return PlatformInfo{"1.2.0", std::string(platform::kAppId), std::move(exe), std::nullopt, os, arch, kind};
}

TEST(Platform, InAppUpdateRules) {
  struct Row { PlatformInfo p; const char* code; };  // "" when supported
  const Row rows[] = {
      // The OS rule comes first: even a development build on Linux is refused.
      {info(Os::Unsupported, Arch::X86_64, InstallKind::Unknown, "/src/target/debug/app"), "updatePlatformUnsupported"},
      {info(Os::Windows, Arch::Unsupported, InstallKind::WindowsNsis, "C:\\app.exe"), "updatePlatformUnsupported"},
      {info(Os::Windows, Arch::X86_64, InstallKind::WindowsPortable, std::nullopt), "updatePortableManualOnly"},
      {info(Os::Windows, Arch::X86_64, InstallKind::WindowsMsix, std::nullopt), "updateStoreManagedManualOnly"},
      {info(Os::Windows, Arch::X86_64, InstallKind::Unknown, "C:\\src\\Target\\DEBUG\\app.exe"), ""},
      {info(Os::Macos, Arch::Aarch64, InstallKind::Unknown, "/src/target/debug/app"), ""},
      {info(Os::Windows, Arch::X86_64, InstallKind::Unknown, std::nullopt), "updatePlatformUnsupported"},
      {info(Os::Windows, Arch::X86_64, InstallKind::Unknown, "C:\\Program Files\\app.exe"), "updatePlatformUnsupported"},
      {info(Os::Windows, Arch::X86_64, InstallKind::WindowsNsis, std::nullopt), ""},
      {info(Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle, std::nullopt), ""},
  };
  for (const auto& row : rows) {
    const auto status = row.p.ensure_in_app_updates_supported();
    if (std::string(row.code).empty()) {
      EXPECT_TRUE(status.ok()) << status.error().code;
    } else {
      ASSERT_FALSE(status.ok()) << row.code;
      EXPECT_EQ(status.error().code, row.code);
      EXPECT_TRUE(status.error().details.empty());
    }
  }
  EXPECT_EQ(info(Os::Unsupported, Arch::X86_64, InstallKind::Unknown, std::nullopt)
                .ensure_in_app_updates_supported()
                .error()
                .message,
            "当前平台或安装形态暂不支持应用内更新");
}

TEST(Platform, RunningCopyOnLinux) {
  const PlatformInfo a = platform::current_platform_with_version("9.9.9");
  const PlatformInfo b = platform::current_platform();
  EXPECT_EQ(a.current_version, "9.9.9");
  EXPECT_EQ(b.current_version, "1.2.0");
  PlatformInfo a_with_b_version = a;
  a_with_b_version.current_version = b.current_version;
  EXPECT_EQ(a_with_b_version, b);
  EXPECT_EQ(b.app_id, "com.tamsel-quirepad.app");
  EXPECT_EQ(b.os, Os::Unsupported);
  EXPECT_EQ(b.install_kind, InstallKind::Unknown);
  EXPECT_EQ(platform::current_install_kind(), InstallKind::Unknown);
#if defined(__x86_64__)
  EXPECT_EQ(b.arch, Arch::X86_64);
#endif
  ASSERT_TRUE(b.executable_path);
  EXPECT_EQ(*b.executable_path, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_FALSE(b.ensure_in_app_updates_supported().ok());
}

TEST(Platform, FindMacosAppBundle) {
  struct Row { const char* path; std::optional<std::string> bundle; };
  const Row rows[] = {
      {"/Applications/Quirepad.app/Contents/MacOS/quirepad", "/Applications/Quirepad.app"},
      {"/Applications/Quirepad.app", std::nullopt},   // the path itself never counts
      {"/Applications/Quirepad.app/", std::nullopt},
      {"/Applications/Quirepad.APP/Contents/MacOS/q", std::nullopt},
      {"/Users/me/.app/q", std::nullopt},             // a leading dot is no extension
      {"/a/Outer.app/b/Inner.app/Contents/q", "/a/Outer.app/b/Inner.app"},
      {"rel/X.app/q", "rel/X.app"},
      {"/usr/bin/quirepad", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    auto found = find_macos_app_bundle(row.path);
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, row.bundle) << row.path;
  }
}

TEST(Platform, InferAssetFromFilename) {
  struct Row { const char* name; std::optional<std::tuple<Os, Arch, InstallKind>> inferred; };
  const Row rows[] = {
      {"Quirepad_1.3.0_ARM64-x64.dmg", std::tuple{Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle}},
      {"Quirepad_1.3.0_aarch64.dmg", std::tuple{Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle}},
      {"Quirepad_1.3.0_x64-setup.exe", std::tuple{Os::Windows, Arch::X86_64, InstallKind::WindowsNsis}},
      {"Quirepad_1.3.0_x64_en-US.msi", std::tuple{Os::Windows, Arch::X86_64, InstallKind::WindowsNsis}},
      {"Quirepad-Setup-x86_64.zip", std::tuple{Os::Windows, Arch::X86_64, InstallKind::WindowsNsis}},
      {"Quirepad_1.3.0_x64.exe", std::tuple{Os::Windows, Arch::X86_64, InstallKind::WindowsPortable}},
      {"Quirepad_1.3.0.exe", std::nullopt},
      {"Quirepad_1.3.0_x64.zip", std::nullopt},
      {"Quirepad_1.3.0_amd64.AppImage", std::nullopt},
  };
  for (const auto& row : rows) {
    auto asset = infer_asset_from_filename(row.name, "https://example.test/a", 42);
    if (!row.inferred) {
      EXPECT_FALSE(asset) << row.name;
      continue;
    }
    ASSERT_TRUE(asset) << row.name;
    EXPECT_EQ(std::tuple(asset->os, asset->arch, asset->install_kind), *row.inferred) << row.name;
    EXPECT_EQ(asset->name, row.name);
    EXPECT_EQ(asset->url, "https://example.test/a");
    EXPECT_EQ(asset->size, 42u);
  }
}

}  // namespace
