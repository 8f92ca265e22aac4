#pragma once

// The one message the application and its web-process extension exchange;
// they are built apart, so both take its name and its answer's shape from
// here.

namespace framework::web_extension {

// Asks for a full collection of the web process's script heap.
inline constexpr const char* kCollect = "quirepad.collect";
// The answer's figures: the collection's milliseconds, the trim's
// milliseconds, and the MiB the trim gave back.
inline constexpr const char* kCollectAnswer = "(ddd)";

}  // namespace framework::web_extension
