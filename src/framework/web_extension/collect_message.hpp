#pragma once

// The one message the application and its web-process extension exchange;
// they are built apart, so both take its name and its answer's shape from
// here.

namespace framework::web_extension {

// Asks for a full collection of the web process's script heap.
inline constexpr const char* kCollect = "quirepad.collect";
// The request: whether the engine is to let go of the caches it keeps of
// the pages it showed as well, and the most characters of text the page
// asked through may lay out for that (0: any).
inline constexpr const char* kCollectRequest = "(bu)";
// The answer's figures: the collection's milliseconds, the trim's
// milliseconds, the MiB the trim gave back, whether the caches went
// (false where the engine has no way to be asked, or was not), and the
// characters of text the page lays out (counted only under a limit).
inline constexpr const char* kCollectAnswer = "(dddbu)";

}  // namespace framework::web_extension
