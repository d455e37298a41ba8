// A live JSON document fed by one of the API's patch streams: a snapshot
// ("replace" of the whole collection), a ready marker, then RFC 6902 patches.
// Over WebSocket frames are {"JsonPatch":[...]}, {"Ready":true} and
// {"finished":true}; over server-sent events the same as "json_patch",
// "ready" and "finished" events. A dropped connection is opened again with a
// growing delay, and the snapshot the server sends first then replaces the
// document, which resynchronises whatever was missed.
import { applyOperation, type Operation } from 'fast-json-patch';

export type LiveState = 'connecting' | 'live' | 'reconnecting' | 'ended';
export type Transport = 'ws' | 'sse';

export interface LiveSnapshot<T> {
  doc: T | undefined;
  state: LiveState;
}

// The document with the operations applied; the containers on each path are
// copied, so everything the patch did not touch keeps its identity.
export function applyPatch<T>(doc: T, ops: Operation[]): T {
  let root: unknown = doc ?? {};
  for (const op of ops) {
    if (op.path === '') {
      if (op.op === 'replace' || op.op === 'add') root = op.value;
      continue;
    }
    const segments = op.path
      .split('/')
      .slice(1)
      .map((s) => s.replace(/~1/g, '/').replace(/~0/g, '~'));
    const copy = (value: unknown): unknown =>
      Array.isArray(value) ? [...value] : typeof value === 'object' && value !== null ? { ...value } : value;
    root = copy(root);
    let node = root as Record<string, unknown>;
    for (const segment of segments.slice(0, -1)) {
      const child = copy(node[segment]);
      if (child === undefined) break;
      node[segment] = child;
      node = child as Record<string, unknown>;
    }
    root = applyOperation(root, op, false, true).newDocument;
  }
  return root as T;
}

interface Channel {
  close(): void;
}

export interface LiveOptions {
  transport?: Transport;
  // Delay before the nth reconnection attempt, in milliseconds.
  backoff?: (attempt: number) => number;
  webSocket?: (url: string) => WebSocket;
  eventSource?: (url: string) => EventSource;
  // The document each connection's first patch applies to, for streams that
  // send their history as patches instead of a snapshot.
  initial?: unknown;
  // Applies one frame's operations in place of `applyPatch`, for documents too
  // large to copy per frame (a long conversation); `doc` is `initial` at the
  // start of each connection. It returns the document to publish.
  apply?: (doc: unknown, ops: Operation[]) => unknown;
}

const defaultBackoff = (attempt: number) => Math.min(250 * 2 ** attempt, 5000);

function socketUrl(path: string): string {
  const url = new URL(path, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.toString();
}

export class LiveDocument<T> {
  private snapshot: LiveSnapshot<T> = { doc: undefined, state: 'connecting' };
  private listeners = new Set<() => void>();
  private channel: Channel | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private attempt = 0;
  private closed = false;
  private fresh = true;

  constructor(
    private readonly url: string,
    private readonly options: LiveOptions = {},
  ) {
    this.open();
  }

  get(): LiveSnapshot<T> {
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  close(): void {
    this.closed = true;
    if (this.timer) clearTimeout(this.timer);
    this.channel?.close();
    this.channel = null;
  }

  private set(next: Partial<LiveSnapshot<T>>): void {
    this.snapshot = { ...this.snapshot, ...next };
    for (const l of this.listeners) l();
  }

  private onPatch(ops: Operation[]): void {
    try {
      // A stream without a snapshot sends its history again on every connection.
      const base = this.fresh && this.options.initial !== undefined ? (this.options.initial as T) : this.snapshot.doc;
      this.fresh = false;
      const doc = this.options.apply
        ? (this.options.apply(base, ops) as T)
        : applyPatch(base as T, ops);
      // Such a stream marks no readiness: its first patch is the sign it is up.
      this.set(this.options.initial !== undefined && this.snapshot.state !== 'live' ? { doc, state: 'live' } : { doc });
    } catch (e) {
      // A patch that does not fit means the copy drifted: start over from a snapshot.
      console.warn('live document out of step, reconnecting', e);
      this.drop();
    }
  }

  private onReady(): void {
    this.attempt = 0;
    this.set({ state: 'live' });
  }

  private onFinished(): void {
    this.channel?.close();
    this.channel = null;
    this.set({ state: 'ended' });
  }

  private drop(): void {
    if (this.closed) return;
    this.channel?.close();
    this.channel = null;
    if (this.snapshot.state === 'ended') return;
    this.set({ state: this.snapshot.doc === undefined ? 'connecting' : 'reconnecting' });
    const delay = (this.options.backoff ?? defaultBackoff)(this.attempt++);
    this.timer = setTimeout(() => this.open(), delay);
  }

  private open(): void {
    if (this.closed) return;
    this.fresh = true;
    this.channel = (this.options.transport ?? 'ws') === 'ws' ? this.openSocket() : this.openEvents();
  }

  private openSocket(): Channel {
    const socket = (this.options.webSocket ?? ((u) => new WebSocket(u)))(socketUrl(this.url));
    let alive = true;
    socket.onmessage = (event) => {
      if (!alive || typeof event.data !== 'string') return;
      let frame: { JsonPatch?: Operation[]; Ready?: boolean; finished?: boolean };
      try {
        frame = JSON.parse(event.data);
      } catch {
        return;
      }
      if (frame.JsonPatch) this.onPatch(frame.JsonPatch);
      else if (frame.Ready) this.onReady();
      else if (frame.finished) this.onFinished();
    };
    socket.onclose = () => {
      if (alive) this.drop();
    };
    socket.onerror = () => socket.close();
    return {
      close: () => {
        alive = false;
        socket.close();
      },
    };
  }

  private openEvents(): Channel {
    const source = (this.options.eventSource ?? ((u) => new EventSource(u)))(this.url);
    let alive = true;
    source.addEventListener('json_patch', (event) => {
      if (!alive) return;
      try {
        this.onPatch(JSON.parse((event as MessageEvent<string>).data));
      } catch {
        this.drop();
      }
    });
    source.addEventListener('ready', () => alive && this.onReady());
    source.addEventListener('finished', () => alive && this.onFinished());
    source.onerror = () => {
      if (alive) this.drop();
    };
    return {
      close: () => {
        alive = false;
        source.close();
      },
    };
  }
}
