#pragma once

#include <string>

namespace core {

// A random version-4 UUID, 36 lower-case characters with hyphens, drawn
// from the kernel's random source.
std::string new_uuid_v4();

bool is_uuid_text(const std::string& text);

}  // namespace core
