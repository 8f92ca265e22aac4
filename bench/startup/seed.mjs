// The notes both the application and its static copy show at start-up.
export const SEED_NOTES = Array.from({ length: 8 }, (_, i) => ({
  title: `Note ${i + 1}`,
  content: `# Note ${i + 1}\n\nSome text with **bold**, a list\n\n- one\n- two\n`,
  category: i % 3 === 0 ? "Work" : "",
}));
