/** Percent-decodes, or keeps the text as it is when it is not valid encoding. */
export function decodeOrKeep(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}
