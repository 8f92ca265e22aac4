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
// The answer's figures: the collection's milliseconds, the trim's
// milliseconds, the MiB the trim gave back, and whether the caches went
// (false where the engine has no way to be asked, or was not).
inline constexpr const char* kCollectAnswer = "(dddb)";

}  // namespace framework::web_extension
