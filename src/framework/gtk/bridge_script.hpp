#pragma once

#include <string>
#include <string_view>

namespace framework {

// The script every page of ours gets at document start: window.__QUIREPAD__.
std::string bridge_script(std::string_view window_label);

// The script that hands one event to the page's listeners.
std::string event_script(const std::string& event_json);

// Path on our origin that carries raw-body calls ("/__quirepad_invoke__/" + command).
inline constexpr std::string_view kRawInvokePath = "/__quirepad_invoke__/";
// Name of the script message handler of JSON calls.
inline constexpr const char* kMessageHandler = "quirepad";

}  // namespace framework
