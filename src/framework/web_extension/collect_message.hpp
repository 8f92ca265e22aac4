#pragma once

// The one message the application and its web-process extension exchange;
// they are built apart, so both take its name and its answer's shape from
// here.

namespace framework::web_extension {

// Asks for a full collection of the web process's script heap.
inline constexpr const char* kCollect = "quirepad.collect";
// The request: whether the engine is to let go of the caches it keeps of
// the pages it showed as well.
inline constexpr const char* kCollectRequest = "(b)";
// The answer: the collection's milliseconds; whether the caches went too
// (false where the engine has no way to ask, or was not asked); the
// milliseconds and MiB of malloc's trim after it; whether the engine's own
// allocator was asked to give back what it held free, and its milliseconds
// and MiB; the process's anonymous MiB left after all of it.
inline constexpr const char* kCollectAnswer = "(dbddbddd)";

}  // namespace framework::web_extension
