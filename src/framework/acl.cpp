/*
 * Decides whether a page may call a command and which scopes the call carries. check_call looks
 * the command up in the denials first, then in the grants, testing each record against the
 * caller's labels and origin through wildcard_match. The scopes of the matching grants travel in a
 * CallScopes, which url_in_scopes later reads to judge a URL argument. Nothing here changes the
 * table or keeps state between calls.
 */
#include "framework/acl.hpp"

#include <algorithm>
#include <cctype>

namespace framework {

std::size_t GrantTable::record_count() const {
  std::size_t n = 0;
  for (const auto& [_, records] : grants) n += records.size();
  return n;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: linear for patterns of "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // A mismatch returns to the latest "*" and lets it swallow one more character. With "a*c" on
  // "abcc", the star first takes nothing, then "b", then "bc", and the last "c" matches. Earlier
  // stars need no retry, since the latest one can absorb whatever they could.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view command_module(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return {};
  auto rest = command.substr(prefix.size());
  auto bar = rest.find('|');
  // Both sides of the bar must be non-empty, so "plugin:|x" and "plugin:x|" yield nothing. The
  // result is a view into `command` and must not outlive it.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return {};
  return rest.substr(0, bar);
}

namespace {

bool any_match(const std::vector<std::string>& patterns, const std::string& label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return wildcard_match(p, label); });
}

bool matches(const GrantRecord& r, const Caller& caller) {
  // A record for the local origin refuses remote callers, while one without the flag accepts both.
  // After that either label is enough, and a record with two empty lists matches nobody.
  if (r.local_origin && !caller.local_origin) return false;
  return any_match(r.windows, caller.window) || any_match(r.webviews, caller.webview);
}

}  // namespace

std::optional<CallScopes> check_call(const GrantTable& table, std::string_view command,
                                     const Caller& caller) {
  // One matching denial refuses the call whatever the grants say, so this lookup has to stay ahead
  // of them.
  if (auto d = table.denials.find(command); d != table.denials.end()) {
    for (const auto& r : d->second) {
      if (matches(r, caller)) return std::nullopt;
    }
  }
  auto g = table.grants.find(command);
  if (g == table.grants.end()) return std::nullopt;
  CallScopes scopes;
  bool any = false;
  for (const auto& r : g->second) {
    if (!matches(r, caller)) continue;
    any = true;
    // A grant without a scope, or whose number has no entry, still allows the call but adds no
    // scope to it.
    if (r.scope) {
      if (auto s = table.command_scopes.find(*r.scope); s != table.command_scopes.end()) {
        scopes.command.push_back(s->second);
      }
    }
  }
  if (!any) return std::nullopt;
  if (auto gs = table.global_scopes.find(command_module(command)); gs != table.global_scopes.end()) {
    scopes.global = gs->second;
  }
  return scopes;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

namespace {

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

bool url_listed(const std::vector<nlohmann::json>& entries, const std::string& url) {
  for (const auto& e : entries) {
    if (!e.is_object() || !e.contains("url") || !e["url"].is_string()) continue;
    if (wildcard_match(lower_scheme(e["url"].get<std::string>()), url)) return true;
  }
  return false;
}

}  // namespace

bool url_in_scopes(const CallScopes& scopes, std::string_view url) {
  const std::string u = lower_scheme(url);
  std::vector<const CommandScope*> all;
  for (const auto& s : scopes.command) all.push_back(&s);
  if (scopes.global) all.push_back(&*scopes.global);
  // Every deny list is read before any allow list, so a global denial beats a command scope's
  // allowance. With no scopes at all the answer is false.
  for (const auto* s : all) {
    if (url_listed(s->deny, u)) return false;
  }
  return std::any_of(all.begin(), all.end(), [&](const CommandScope* s) { return url_listed(s->allow, u); });
}

}  // namespace framework
