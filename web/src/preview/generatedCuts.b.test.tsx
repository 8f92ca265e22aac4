// A quarter of the seeded notes, in a file of its own so that the quarters run side by side.
import { it } from "vitest";
import { checkGenerated } from "./cutTesting";

// Some seconds of work: on a loaded machine many times that.
it("seeded notes render cut exactly as whole, and cut again after an edit as a fresh cut does", { timeout: 300_000 }, () => {
  checkGenerated(Array.from({ length: 500 }, (_, k) => 1500 + k));
});
