/*
 * Gives the test process a temporary home, points the environment variables for data and
 * configuration at it, and removes it at exit.
 */
#include <stdlib.h>

#include <stdexcept>

#include "store_fixture.hpp"

namespace store_test {

namespace {

struct ProcessHome {
  fs::path path;
  ProcessHome() {
    std::string tmpl = (fs::temp_directory_path() / "qp-store-home-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    fs::create_directories(path / "share");
    fs::create_directories(path / "config");
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_DATA_HOME", (path / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (path / "config" / "tamsel-quirepad").c_str(), 1);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", (path / "data").c_str(), 1);
  }
  ~ProcessHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Built during static initialisation, before main and before any GIO call.
const ProcessHome& home() {
  // Built on the first call, so an initialiser in another file may call process_home() early.
  static const ProcessHome instance;
  return instance;
}
[[maybe_unused]] const bool home_ready = (home(), true);

}  // namespace

const fs::path& process_home() { return home().path; }

}  // namespace store_test
