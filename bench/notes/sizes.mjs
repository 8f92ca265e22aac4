// What the note-store benchmarks share: one run a store size, each printed
// as a JSON line as soon as it ends (a long run that breaks off later keeps
// what it measured), then one Markdown table with a column a size.

/** The results of `run(size)` for each size, in order. */
export async function eachSize(sizes, run) {
  const results = [];
  for (const size of sizes) {
    const r = await run(size);
    results.push(r);
    console.log(JSON.stringify(r));
  }
  return results;
}

/** A table of `rows` ([name, result → cell]) over the results, a column each. */
export function printBySize(results, rows) {
  console.log(`\n| | ${results.map((r) => r.size).join(" | ")} |`);
  console.log(`|---|${results.map(() => "---").join("|")}|`);
  for (const [name, f] of rows) console.log(`| ${name} | ${results.map(f).join(" | ")} |`);
}
