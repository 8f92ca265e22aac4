#pragma once

// The framework's plugins as the application registers them, and the
// commands of the core modules (app, event, window, webview, resources)
// that every application gets.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/application.hpp"

namespace framework {

// Command-line parsing; `config` is {"args": [...], "description": "..."}.
std::unique_ptr<Plugin> cli_plugin(nlohmann::json config);
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> clipboard_plugin();
std::unique_ptr<Plugin> opener_plugin();

// A later start of the executable, handed over to the running instance.
struct SecondStart {
  std::vector<std::string> args;  // argument 0 included
  std::string cwd;
};
// One instance per user session: a second start hands its arguments and
// working directory to the first (which calls `on_second_start` on its main
// thread) and ends with status 0. Without a session bus the application
// runs on its own after one line on standard error.
std::unique_ptr<Plugin> single_instance_plugin(std::string bus_name, std::vector<std::string> args,
                                               std::function<void(Application&, const SecondStart&)> on_second_start);

void register_core_commands(Application& app);

// Starts the user's default application for a URI (web address or file),
// without a shell. `done` gets an error text, empty on success.
void open_with_system(const std::string& uri, std::function<void(std::string error)> done = {});

}  // namespace framework
