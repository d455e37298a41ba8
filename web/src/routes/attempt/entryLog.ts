// A run's log as a growing array indexed like the stream's paths
// ("/entries/7" is slot 7), changed in place so that a frame costs what it
// changes, not the length of the conversation. A slot is undefined until its
// value is known (a page not fetched yet) and null once removed.
import type { Operation } from 'fast-json-patch';
import type { PatchValue } from '../../api/conversation';

export type Slot = PatchValue | null | undefined;

export interface EntryLog {
  slots: Slot[];
  // Moves on every change, so a reader can tell one state from the next.
  version: number;
}

export function emptyLog(): EntryLog {
  return { slots: [], version: 0 };
}

// Applies one frame of a log stream to `log` (a fresh log for the first frame
// of a connection); operations on other paths are none of the log's business.
export function applyEntryOps(log: EntryLog | null | undefined, ops: Operation[]): EntryLog {
  const out = log ?? emptyLog();
  for (const op of ops) {
    if (op.path === '/entries' && (op.op === 'replace' || op.op === 'add')) {
      out.slots = Array.isArray(op.value) ? [...(op.value as Slot[])] : [];
      continue;
    }
    const match = /^\/entries\/(\d+)$/.exec(op.path);
    if (!match) continue;
    const index = Number(match[1]);
    if (op.op === 'add' || op.op === 'replace') out.slots[index] = op.value as PatchValue;
    else if (op.op === 'remove') out.slots[index] = null;
  }
  out.version++;
  return out;
}

// Places a fetched page at its offset.
export function placePage(log: EntryLog, offset: number, entries: PatchValue[], total: number): void {
  if (log.slots.length < total) log.slots.length = total;
  entries.forEach((value, i) => (log.slots[offset + i] = value));
  log.version++;
}

// The aligned pages of `size` that hold a slot not known yet within [from, to].
export function missingPages(slots: readonly Slot[], from: number, to: number, size: number): number[] {
  const pages: number[] = [];
  const last = Math.min(to, slots.length - 1);
  for (let i = Math.max(0, from); i <= last; i++) {
    if (slots[i] !== undefined) continue;
    const page = Math.floor(i / size);
    pages.push(page);
    i = (page + 1) * size - 1;
  }
  return pages;
}
