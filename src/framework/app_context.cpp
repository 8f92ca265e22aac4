/*
 * Checks window labels and event names against one shared character set, refusing empty text.
 */
#include "framework/app_context.hpp"

#include <cctype>

namespace framework {

namespace {

bool name_char(char c) {
  // The cast matters because std::isalnum is undefined for negative char values other than EOF.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
}

bool all_name_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!name_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_valid_label(std::string_view label) { return all_name_chars(label); }
bool is_valid_event_name(std::string_view name) { return all_name_chars(name); }

}  // namespace framework
