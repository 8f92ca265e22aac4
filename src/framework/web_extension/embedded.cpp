#include "framework/web_extension_copy.hpp"

// Written by the build from the extension library (cmake/EmbedFile.cmake).
extern const unsigned char qp_web_extension[];
extern const unsigned long qp_web_extension_size;
extern const char qp_web_extension_sha256[];

namespace framework {

ExtensionFile embedded_web_extension() {
  return {std::string_view(reinterpret_cast<const char*>(qp_web_extension), qp_web_extension_size),
          qp_web_extension_sha256};
}

}  // namespace framework
