export { useSplitScrollSync, type SplitScrollSyncInput } from "./useSplitScrollSync";
export { SplitScrollSync, type RebuildReason, type Scheduler, type Side, type SplitScrollSyncOptions } from "./SplitScrollSync";
export { cutSourceBlocks, type SourceBlock } from "./blocks";
export { buildScrollMap, mapScroll, type ScrollMap } from "./scrollMap";
