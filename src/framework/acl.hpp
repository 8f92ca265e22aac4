#pragma once

// Which framework and plugin commands ("plugin:module|command") a page may
// call, from which windows. The application's own commands never come here.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework {

// Values a command tests its arguments against (for the opener: {"url": pattern}).
struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantRecord {
  std::vector<std::string> windows;   // wildcard patterns on the calling window's label
  std::vector<std::string> webviews;  // wildcard patterns on the calling webview's label
  bool local_origin = true;           // only our own embedded page may call
  std::optional<int> scope;           // command scope number
};

struct GrantTable {
  std::map<std::string, std::vector<GrantRecord>, std::less<>> grants;
  std::map<std::string, std::vector<GrantRecord>, std::less<>> denials;
  std::map<int, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;  // by module

  std::size_t record_count() const;
};

struct Caller {
  std::string window;
  std::string webview;
  bool local_origin = false;
};

// What an allowed call is handed: the command scopes of the matching grants
// and its module's global scope.
struct CallScopes {
  std::vector<CommandScope> command;
  std::optional<CommandScope> global;
};

// "*" stands for any run of characters, the empty run included.
bool wildcard_match(std::string_view pattern, std::string_view text);

// "opener" for "plugin:opener|open_url"; empty when the name has no such form.
std::string_view command_module(std::string_view command);

// Allowed with the scopes to hand on, or refused (empty).
std::optional<CallScopes> check_call(const GrantTable& table, std::string_view command,
                                     const Caller& caller);

// The text a refused call rejects with.
std::string acl_refusal(std::string_view command);

// True when `url` matches one of the scopes' allowed {"url": pattern} entries
// and none of the denied ones. The scheme is compared without regard to case.
bool url_in_scopes(const CallScopes& scopes, std::string_view url);

}  // namespace framework
