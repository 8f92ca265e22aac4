import { decodeOrKeep } from "./decode";

/**
 * Where an image in a note loads from. Pictures pasted into notes are stored
 * as "images/<note id>/<file>" relative to the data directory and load through
 * the asset protocol; everything else (web addresses, "./…") stays as written.
 */
export function resolveImageSrc(
  src: string | undefined,
  baseDir: string | null | undefined,
  toAssetUrl: (absolutePath: string) => string,
): string | undefined {
  if (!src || !baseDir) return src;
  // The Markdown layer percent-encodes destinations ("\" becomes "%5C", spaces
  // and non-ASCII names too); a file path needs the characters back.
  const normalised = decodeOrKeep(src).replace(/\\/g, "/");
  if (!normalised.startsWith("images/")) return src;
  return toAssetUrl(`${baseDir.replace(/[\\/]+$/, "")}/${normalised}`);
}
