// The one hook every live view uses: the document of a patch stream and its
// connection state. Connections are shared by URL while anyone reads them,
// and their states feed the top bar's connection indicator.
import { useCallback, useSyncExternalStore } from 'react';
import { LiveDocument, type LiveOptions, type LiveSnapshot, type LiveState } from './live';

interface Entry {
  live: LiveDocument<unknown>;
  readers: number;
  unsubscribe: () => void;
}

const entries = new Map<string, Entry>();
const stateListeners = new Set<() => void>();
let overall: LiveState = 'live';
// Called when a stream is live again after losing its connection.
let onReconnected: () => void = () => {};

export function setReconnectedHandler(handler: () => void): void {
  onReconnected = handler;
}

function recompute(): void {
  const states = [...entries.values()].map((e) => e.live.get().state);
  const next: LiveState = states.includes('reconnecting')
    ? 'reconnecting'
    : states.includes('connecting')
      ? 'connecting'
      : 'live';
  if (next !== overall) {
    const wasDown = overall === 'reconnecting';
    overall = next;
    for (const l of stateListeners) l();
    if (wasDown && next === 'live') onReconnected();
  }
}

function acquire(url: string, options: LiveOptions): Entry {
  let entry = entries.get(url);
  if (!entry) {
    const live = new LiveDocument<unknown>(url, options);
    entry = { live, readers: 0, unsubscribe: live.subscribe(recompute) };
    entries.set(url, entry);
  }
  entry.readers++;
  return entry;
}

function release(url: string): void {
  const entry = entries.get(url);
  if (!entry || --entry.readers > 0) return;
  entry.unsubscribe();
  entry.live.close();
  entries.delete(url);
  recompute();
}

const idle: LiveSnapshot<never> = { doc: undefined, state: 'connecting' };

export function useLive<T>(url: string | null, options: LiveOptions = {}): LiveSnapshot<T> {
  // The options of the first reader of a URL hold for everyone.
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!url) return () => {};
      const entry = acquire(url, options);
      const off = entry.live.subscribe(notify);
      return () => {
        off();
        release(url);
      };
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [url],
  );
  return useSyncExternalStore(subscribe, () =>
    url ? ((entries.get(url)?.live.get() as LiveSnapshot<T> | undefined) ?? idle) : idle,
  );
}

// The state of all open streams together: reconnecting while any is down.
export function useConnectionState(): LiveState {
  return useSyncExternalStore(
    (notify) => {
      stateListeners.add(notify);
      return () => stateListeners.delete(notify);
    },
    () => overall,
  );
}
