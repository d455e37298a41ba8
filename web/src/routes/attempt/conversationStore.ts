// The conversation of a session as one list over its agent runs, run after
// run, each opening with the message that started it (agents do not all echo
// it in their logs; one that does has its echo left out). A run that is going on is followed over its normalized-logs stream; a
// finished one is read in pages, its last page first and the others as the
// view reaches them, so a long history opens at once. Readers are told of
// changes at most once per frame, however fast the patches come.
import type { ExecutionProcess, NormalizedEntry } from '../../api/conversation';
import { streams } from '../../api/endpoints';
import { LiveDocument } from '../../api/live';
import { sessionApi } from '../../api/sessions';
import { applyEntryOps, emptyLog, missingPages, placePage, type EntryLog, type Slot } from './entryLog';

export const pageSize = 500;

// The message a run was started with, from its action.
export function promptOf(run: ExecutionProcess): string | null {
  const prompt = (run.executor_action as { typ?: { prompt?: unknown } } | undefined)?.typ?.prompt;
  return typeof prompt === 'string' && prompt.trim() ? prompt : null;
}

function promptEntry(prompt: string): NormalizedEntry {
  return { timestamp: null, entry_type: { type: 'user_message' }, content: prompt };
}

interface Opened {
  source: RunSource;
  // The first row of the run, when it has a prompt.
  prompt: NormalizedEntry | null;
}

interface RunSource {
  readonly id: string;
  log(): EntryLog;
  ensure(from: number, to: number): void;
  close(): void;
}

class LiveRun implements RunSource {
  private doc: LiveDocument<EntryLog>;
  private off: () => void;

  constructor(
    readonly id: string,
    changed: () => void,
  ) {
    this.doc = new LiveDocument<EntryLog>(streams.conversation(id), {
      initial: null,
      apply: (doc, ops) => applyEntryOps(doc as EntryLog | null, ops),
    });
    this.off = this.doc.subscribe(changed);
  }

  log(): EntryLog {
    return this.doc.get().doc ?? empty;
  }

  ensure(): void {}

  close(): void {
    this.off();
    this.doc.close();
  }
}

class PagedRun implements RunSource {
  private entries = emptyLog();
  private asked = new Set<number>();
  private closed = false;

  constructor(
    readonly id: string,
    private readonly changed: () => void,
  ) {
    this.openTail(0);
  }

  // The last page, asked for again while the run's log is not readable yet
  // (the backend records a run's end before its log is all in).
  private openTail(attempt: number): void {
    this.load({ limit: pageSize, tail: true }).catch(() => {
      if (!this.closed) setTimeout(() => this.openTail(attempt + 1), Math.min(500 * 2 ** attempt, 5000));
    });
  }

  log(): EntryLog {
    return this.entries;
  }

  ensure(from: number, to: number): void {
    for (const page of missingPages(this.entries.slots, from, to, pageSize)) {
      if (this.asked.has(page)) continue;
      this.asked.add(page);
      void this.load({ offset: page * pageSize, limit: pageSize }).catch(() => this.asked.delete(page));
    }
  }

  close(): void {
    this.closed = true;
  }

  private async load(page: { offset?: number; limit: number; tail?: boolean }): Promise<void> {
    const got = await sessionApi.entriesPage(this.id, page);
    if (this.closed) return;
    placePage(this.entries, got.offset, got.entries, got.total);
    this.changed();
  }
}

const empty: EntryLog = emptyLog();

export interface Row {
  key: string;
  processId: string;
  // Undefined while its page is on its way; null when the entry is not shown.
  entry: NormalizedEntry | null | undefined;
}

// Entries the conversation does not show: bookkeeping of the run.
export function isShown(entry: NormalizedEntry): boolean {
  const type = entry.entry_type.type;
  return type !== 'next_action' && type !== 'loading';
}

// What a row shows of its slot; an echo of the run's prompt is not shown twice.
export function rowEntry(slot: Slot, prompt: string | null = null): NormalizedEntry | null | undefined {
  if (slot === undefined) return undefined;
  if (!slot || slot.type !== 'NORMALIZED_ENTRY') return null;
  const entry = slot.content as NormalizedEntry;
  if (prompt !== null && entry.entry_type.type === 'user_message' && entry.content.trim() === prompt.trim()) return null;
  return isShown(entry) ? entry : null;
}

export class ConversationStore {
  private runs: Opened[] = [];
  private listeners = new Set<() => void>();
  private frame: number | null = null;
  private version = 0;
  // Moves each time the view is asked back to the end (the user sent something).
  jumps = 0;

  jumpToEnd(): void {
    this.jumps++;
    this.changed();
  }

  // Follows the runs of the session: new ones are opened, dropped ones closed.
  setRuns(runs: ExecutionProcess[]): void {
    const old = new Map(this.runs.map((r) => [r.source.id, r]));
    this.runs = runs.map((run) => {
      const known = old.get(run.id);
      old.delete(run.id);
      if (known) return known;
      const prompt = promptOf(run);
      return {
        source: run.status === 'running' ? new LiveRun(run.id, this.changed) : new PagedRun(run.id, this.changed),
        prompt: prompt === null ? null : promptEntry(prompt),
      };
    });
    for (const gone of old.values()) gone.source.close();
    this.changed();
  }

  close(): void {
    for (const r of this.runs) r.source.close();
    this.runs = [];
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  get length(): number {
    let n = 0;
    for (const r of this.runs) n += (r.prompt ? 1 : 0) + r.source.log().slots.length;
    return n;
  }

  at(index: number): Row {
    let i = index;
    for (const { source, prompt } of this.runs) {
      if (prompt) {
        if (i === 0) return { key: `${source.id}:prompt`, processId: source.id, entry: prompt };
        i--;
      }
      const slots = source.log().slots;
      if (i < slots.length)
        return { key: `${source.id}:${i}`, processId: source.id, entry: rowEntry(slots[i], prompt?.content ?? null) };
      i -= slots.length;
    }
    return { key: `end:${index}`, processId: '', entry: null };
  }

  // Asks for the pages of the rows from `from` to `to` that are not known yet.
  ensure(from: number, to: number): void {
    let start = 0;
    for (const { source, prompt } of this.runs) {
      if (prompt) start++;
      const n = source.log().slots.length;
      if (to >= start && from < start + n) source.ensure(Math.max(0, from - start), Math.min(n - 1, to - start));
      start += n;
    }
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  private changed = (): void => {
    if (this.frame !== null) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.version++;
      for (const l of this.listeners) l();
    });
  };
}
