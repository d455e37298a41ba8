import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyPatch, LiveDocument } from './live';

class FakeSocket {
  static all: FakeSocket[] = [];
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  close() {
    this.closed = true;
  }
  drop() {
    this.onclose?.();
  }
}

const open = <T,>() =>
  new LiveDocument<T>('/api/tasks/stream/ws?project_id=p', {
    webSocket: (u) => new FakeSocket(u) as unknown as WebSocket,
    backoff: () => 100,
  });

describe('applyPatch', () => {
  it('applies RFC 6902 operations and keeps what they did not touch', () => {
    const a = { id: 'a', title: 'A' };
    const b = { id: 'b', title: 'B' };
    const doc = { tasks: { a, b } };
    const next = applyPatch(doc, [
      { op: 'replace', path: '/tasks/a', value: { id: 'a', title: 'A2' } },
      { op: 'add', path: '/tasks/c', value: { id: 'c', title: 'C' } },
    ]);
    expect(next.tasks).toEqual({ a: { id: 'a', title: 'A2' }, b, c: { id: 'c', title: 'C' } });
    expect(next.tasks.b).toBe(b);
    expect(doc.tasks.a).toBe(a);
    expect(applyPatch(next, [{ op: 'remove', path: '/tasks/b' }]).tasks).not.toHaveProperty('b');
  });

  it('reads escaped keys', () => {
    expect(applyPatch({ m: {} as Record<string, number> }, [{ op: 'add', path: '/m/a~1b~0c', value: 1 }]).m).toEqual({ 'a/b~c': 1 });
  });
});

describe('LiveDocument', () => {
  beforeEach(() => {
    FakeSocket.all = [];
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('takes the snapshot, goes live on the ready marker, then follows patches', () => {
    const live = open<{ tasks: Record<string, { title: string }> }>();
    const socket = FakeSocket.all[0]!;
    expect(socket.url).toMatch(/^ws:\/\/.*\/api\/tasks\/stream\/ws\?project_id=p$/);
    expect(live.get().state).toBe('connecting');
    socket.send({ JsonPatch: [{ op: 'replace', path: '/tasks', value: { a: { title: 'A' } } }] });
    socket.send({ Ready: true });
    expect(live.get()).toEqual({ state: 'live', doc: { tasks: { a: { title: 'A' } } } });
    socket.send({ JsonPatch: [{ op: 'add', path: '/tasks/b', value: { title: 'B' } }] });
    expect(Object.keys(live.get().doc!.tasks)).toEqual(['a', 'b']);
  });

  it('reconnects after a drop and resynchronises from the new snapshot', () => {
    const live = open<{ tasks: Record<string, { title: string }> }>();
    FakeSocket.all[0]!.send({ JsonPatch: [{ op: 'replace', path: '/tasks', value: { a: { title: 'A' } } }] });
    FakeSocket.all[0]!.send({ Ready: true });
    FakeSocket.all[0]!.drop();
    expect(live.get().state).toBe('reconnecting');
    expect(live.get().doc?.tasks.a?.title).toBe('A');
    vi.advanceTimersByTime(100);
    const again = FakeSocket.all[1]!;
    again.send({ JsonPatch: [{ op: 'replace', path: '/tasks', value: { b: { title: 'B' } } }] });
    again.send({ Ready: true });
    expect(live.get()).toEqual({ state: 'live', doc: { tasks: { b: { title: 'B' } } } });
  });

  it('starts over when a patch does not fit the document', () => {
    const live = open<{ tasks: Record<string, unknown> }>();
    FakeSocket.all[0]!.send({ JsonPatch: [{ op: 'replace', path: '/tasks', value: {} }] });
    FakeSocket.all[0]!.send({ JsonPatch: [{ op: 'replace', path: '/tasks/missing/title', value: 'x' }] });
    expect(FakeSocket.all[0]!.closed).toBe(true);
    vi.advanceTimersByTime(100);
    expect(FakeSocket.all).toHaveLength(2);
    live.close();
  });

  it('stays ended after the finished marker, and closing stops reconnecting', () => {
    const live = open();
    FakeSocket.all[0]!.send({ finished: true });
    expect(live.get().state).toBe('ended');
    const other = open();
    other.close();
    FakeSocket.all[1]!.drop();
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it('reads the same stream as server-sent events', () => {
    const listeners: Record<string, (e: { data: string }) => void> = {};
    const source = { addEventListener: (n: string, f: (e: { data: string }) => void) => (listeners[n] = f), close: vi.fn(), onerror: null };
    const live = new LiveDocument<{ n: number }>('/api/events', {
      transport: 'sse',
      eventSource: () => source as unknown as EventSource,
    });
    listeners.json_patch!({ data: '[{"op":"add","path":"/n","value":1}]' });
    listeners.ready!({ data: '' });
    expect(live.get()).toEqual({ state: 'live', doc: { n: 1 } });
  });

  it('applies a history of patches to the initial document, afresh on every connection', () => {
    const live = new LiveDocument<{ entries: string[] }>('/api/execution-processes/x/normalized-logs/ws', {
      webSocket: (u) => new FakeSocket(u) as unknown as WebSocket,
      backoff: () => 100,
      initial: { entries: [] },
    });
    const history = { JsonPatch: [{ op: 'add', path: '/entries/0', value: 'hello' }] };
    FakeSocket.all[0]!.send(history);
    expect(live.get()).toEqual({ state: 'live', doc: { entries: ['hello'] } });
    FakeSocket.all[0]!.drop();
    vi.advanceTimersByTime(100);
    FakeSocket.all[1]!.send(history);
    FakeSocket.all[1]!.send({ JsonPatch: [{ op: 'add', path: '/entries/1', value: 'again' }] });
    expect(live.get().doc).toEqual({ entries: ['hello', 'again'] });
  });
});
