// The note list as the native side answers a window that names the list
// version it holds: the whole list, or only what changed since that version.
import type { NoteSummary } from "./model";

export interface HeldList {
  version: string;
  notes: NoteSummary[];
}

export type ListReply =
  | NoteSummary[]
  | { version: string; notes: NoteSummary[] }
  | {
      version: string;
      since: string;
      /** Each changed or added summary with its place in the list now. */
      changed: { at: number; note: NoteSummary }[];
      removed: string[];
    };

/**
 * The list a reply stands for, given the list held at the version the
 * reply was asked with; null when the reply is a change of a list other
 * than `held` (the whole list must then be asked for). Summaries that did
 * not change are those of `held`, and when nothing changed the held array
 * itself comes back.
 */
export function applyListReply(held: HeldList | null, reply: ListReply): NoteSummary[] | null {
  if (Array.isArray(reply)) return reply;
  if ("notes" in reply) return reply.notes;
  if (!held || held.version !== reply.since) return null;
  if (reply.changed.length === 0 && reply.removed.length === 0) return held.notes;
  const dropped = new Set(reply.removed);
  for (const c of reply.changed) dropped.add(c.note.id);
  const rest = held.notes.filter((n) => !dropped.has(n.id));
  const out: NoteSummary[] = new Array(rest.length + reply.changed.length);
  for (const c of reply.changed) {
    if (!Number.isInteger(c.at) || c.at < 0 || c.at >= out.length || out[c.at] !== undefined) return null;
    out[c.at] = c.note;
  }
  let r = 0;
  for (let i = 0; i < out.length; i++) if (out[i] === undefined) out[i] = rest[r++];
  return out;
}

/** The version a reply names, none for a bare list. */
export const replyVersion = (reply: ListReply): string | null => (Array.isArray(reply) ? null : reply.version);
