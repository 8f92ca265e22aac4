/*
 * Checks how the helper's command line is parsed and written back. Most cases start from one
 * complete, valid argument list, change or drop a single option, and compare either the error text
 * or one field of the parsed command. Parsing yields a variant of command or error, which two
 * small helpers unpack for the tests. The last test goes the other way, from a filled command to
 * arguments and back. No process is started.
 */
#include <gtest/gtest.h>

#include "updater/helper/command.hpp"

using namespace updater::helper;
using updater::InstallKind;

namespace {

const std::string kSha(64, 'a');

// A valid command line with one option's value replaced or removed.
std::vector<std::string> args_with(const std::string& name, const char* value) {
  std::vector<std::pair<std::string, std::string>> opts = {
      {"--mode", "apply"},           {"--install-kind", "unknown"},
      {"--wait-pid", "42"},          {"--state-path", "/u/state.json"},
      {"--asset-path", "/u/pkg"},    {"--asset-sha256", kSha},
      {"--asset-size", "10"},        {"--target-path", "/opt/app"},
      {"--log-path", "/u/log"},      {"--ready-path", "/u/ready"},
      {"--current-version", "1.2.0"}, {"--target-version", "1.3.0"},
  };
  std::vector<std::string> out;
  for (auto& [n, v] : opts) {
    // Null drops the name together with its value. An empty name matches no option, so
    // `args_with("", nullptr)` gives the complete list of 24 strings.
    if (n == name && value == nullptr) continue;
    out.push_back(n);
    // `value` cannot be null here, since the line above has skipped that case; building a string
    // from null would be undefined.
    out.push_back(n == name ? value : v);
  }
  return out;
}

// An empty result means that parsing succeeded, which is how a row with an empty message expects
// acceptance.
std::string error_of(const std::vector<std::string>& args) {
  auto r = parse_helper_args(args);
  if (auto* e = std::get_if<ParseError>(&r)) return e->message;
  return "";
}

UpdateHelperCommand command_of(const std::vector<std::string>& args) {
  auto r = parse_helper_args(args);
  // Reports the parser's message first. If the variant holds an error, `std::get` below then
  // throws and ends the test, so no caller compares a half-filled command.
  EXPECT_TRUE(std::holds_alternative<UpdateHelperCommand>(r)) << error_of(args);
  return std::get<UpdateHelperCommand>(r);
}

}  // namespace

TEST(HelperCommandLine, Errors) {
  auto append = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
    v.insert(v.end(), more);
    return v;
  };
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // The rows also fix which error wins. A repeated --mode is reported before the options that are
  // absent, and "--mode=apply" is not split at the equals sign, so --mode still counts as missing.
  // The numeric rows sit one past the range: 4294967296 is 2^32 and 18446744073709551616 is 2^64.
  // The literal "\xFF" "de" is in two pieces because d and e are hex digits and would join the
  // escape.
  const Row rows[] = {
      {{}, "missing required argument: --mode"},
      {{"--mode", "apply", "--mode", "test"}, "duplicate argument: --mode"},
      {{"--mode"}, "missing value for argument: --mode"},
      {{"--mode=apply", "x"}, "missing required argument: --mode"},
      {{"-m", "apply"}, "unexpected positional argument: -m"},
      {{"file.txt"}, "unexpected positional argument: file.txt"},
      {{"-"}, "unexpected positional argument: -"},
      {{"--mo\xFF" "de", "x"}, "helper arguments must be valid UTF-8"},
      {{"--mode", "ap\xFFply"}, "argument value for --mode must be valid UTF-8"},
      {args_with("--mode", "Apply"), "invalid value for --mode"},
      {args_with("--install-kind", "windows_nsis"), "invalid value for --install-kind"},
      {args_with("--wait-pid", "4294967296"), "invalid value for --wait-pid"},
      {args_with("--wait-pid", "-1"), "invalid value for --wait-pid"},
      {args_with("--wait-pid", ""), "invalid value for --wait-pid"},
      {args_with("--wait-pid", "1 2"), "invalid value for --wait-pid"},
      {args_with("--asset-sha256", std::string(63, 'a').c_str()), "invalid value for --asset-sha256"},
      {args_with("--asset-sha256", std::string(65, 'a').c_str()), "invalid value for --asset-sha256"},
      {args_with("--asset-sha256", (std::string(63, 'a') + "g").c_str()), "invalid value for --asset-sha256"},
      {args_with("--asset-size", "18446744073709551616"), "invalid value for --asset-size"},
      {args_with("--current-version", "   "), "argument cannot be empty: --current-version"},
      {args_with("--target-version", ""), "argument cannot be empty: --target-version"},
      {args_with("--target-path", nullptr), "missing required argument: --target-path"},
      {append(args_with("", nullptr), {"--extra", "1"}), "unknown argument: --extra"},
      {append(args_with("", nullptr), {"--", "1"}), "unknown argument: --"},
      // a bad value is reported before a stray option
      {append(args_with("--mode", "bogus"), {"--extra", "1"}), "invalid value for --mode"},
      // a value may itself look like an option
      {args_with("--state-path", "--mode"), ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(error_of(row.args), row.message);
  }
}

TEST(HelperCommandLine, AcceptedValues) {
  // Mode and versions are trimmed, while a path keeps its spaces, because they may be part of a
  // file name. Install kinds are read in camel case and with hyphens; the underscore form is
  // refused above.
  EXPECT_EQ(command_of(args_with("--mode", " watchdog ")).mode, UpdateHelperMode::Watchdog);
  EXPECT_EQ(command_of(args_with("--install-kind", "windowsNsis")).install_kind, InstallKind::WindowsNsis);
  EXPECT_EQ(command_of(args_with("--install-kind", "windows-nsis")).install_kind, InstallKind::WindowsNsis);
  EXPECT_EQ(command_of(args_with("--install-kind", "macos-app-bundle")).install_kind, InstallKind::MacosAppBundle);
  // The largest value that fits 32 bits, one below the refused 4294967296.
  EXPECT_EQ(command_of(args_with("--wait-pid", "4294967295")).wait_pid, 4294967295u);
  EXPECT_EQ(command_of(args_with("--wait-pid", "+7")).wait_pid, 7u);
  EXPECT_EQ(command_of(args_with("--asset-size", "0")).asset_size, 0u);
  EXPECT_EQ(command_of(args_with("--asset-sha256", std::string(64, 'F').c_str())).asset_sha256, std::string(64, 'f'));
  EXPECT_EQ(command_of(args_with("--target-path", " /opt/app ")).target_path, " /opt/app ");
  EXPECT_EQ(command_of(args_with("--current-version", " 1.2.0 ")).current_version, "1.2.0");
}

TEST(HelperCommandLine, ToArgsRoundTrips) {
  UpdateHelperCommand cmd;
  cmd.mode = UpdateHelperMode::Test;
  cmd.install_kind = InstallKind::WindowsPortable;
  cmd.wait_pid = 99;
  // The space here and the non-ASCII name below have to survive as single arguments without
  // quoting. The size, 2^40, would be lost if it passed through 32 bits.
  cmd.state_path = "/a b/state.json";
  cmd.asset_path = "/d/青简.zip";
  cmd.asset_sha256 = std::string(64, '0');
  cmd.asset_size = 1ull << 40;
  cmd.target_path = "/opt/x";
  cmd.log_path = "/l";
  cmd.ready_path = "/r";
  cmd.current_version = "1.2.0";
  cmd.target_version = "2.0.0";
  auto args = cmd.to_args();
  // Twelve options, each a name followed by its value. Index 3 is therefore the value of the
  // second option, the install kind.
  ASSERT_EQ(args.size(), 24u);
  EXPECT_EQ(args[3], "windows-portable");
  EXPECT_EQ(command_of(args), cmd);
}
