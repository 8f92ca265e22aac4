#pragma once

// The one message the application and its web-process extension exchange;
// they are built apart, so both take its name and its answer's shape from
// here.

namespace framework::web_extension {

// Asks for a full collection of the web process's script heap.
inline constexpr const char* kCollect = "quirepad.collect";
// The answer's figures: the collection's milliseconds (with the engine's
// caches let go of, when it did), the milliseconds spent giving memory back
// after it, the MiB given back, and whether the engine let go of its caches
// too (false where it has no way to ask).
inline constexpr const char* kCollectAnswer = "(dddb)";

}  // namespace framework::web_extension
