#pragma once

#include <set>
#include <string>
#include <vector>

#include "framework/global_shortcuts.hpp"

namespace test_support {

// Records every request; combinations in `taken` belong to another client.
class FakeShortcuts : public framework::GlobalShortcuts {
 public:
  core::Status register_accelerator(const framework::Accelerator& a) override {
    calls.push_back("register " + a.text());
    if (taken.count(a.text())) return core::AppError::framework(a.text() + " is grabbed by another client");
    if (registered.count(a.text())) return core::AppError::framework(a.text() + " is registered already");
    registered.insert(a.text());
    return {};
  }
  core::Status unregister_accelerator(const framework::Accelerator& a) override {
    calls.push_back("unregister " + a.text());
    if (release_fails) return core::AppError::framework("the server refused the release");
    registered.erase(a.text());
    return {};
  }
  core::Status unregister_all() override {
    calls.push_back("unregister-all");
    if (release_fails) return core::AppError::framework("the server refused the release");
    registered.clear();
    return {};
  }
  bool is_registered(const framework::Accelerator& a) const override { return registered.count(a.text()) > 0; }

  std::set<std::string> registered, taken;
  std::vector<std::string> calls;
  bool release_fails = false;
};

}  // namespace test_support
