// The desktop updater's state, from the window's events: one store for the
// whole page, so the menu's "check for updates" works from any screen and
// the operations screen shows the same progress.
import { useSyncExternalStore } from 'react';

export type UpdaterState =
  | { phase: 'idle' }
  | { phase: 'checking' }
  | { phase: 'current' }
  | { phase: 'available'; version: string; notes: string | null; force: boolean }
  | { phase: 'downloading'; version: string | null; percentage: number; downloaded: number; total: number }
  | { phase: 'ready' }
  | { phase: 'error'; message: string };

let state: UpdaterState = { phase: 'idle' };
let version: string | null = null;
const listeners = new Set<() => void>();
let started = false;

function set(next: UpdaterState): void {
  state = next;
  for (const l of listeners) l();
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

export const hasDesktop = () => !!window.__ZELQO__;

export async function checkForUpdates(): Promise<void> {
  const bridge = window.__ZELQO__;
  if (!bridge) return;
  set({ phase: 'checking' });
  try {
    await bridge.invoke('check_for_updates');
    // The events tell the outcome; a check that found nothing may say so only by its answer.
    if (state.phase === 'checking') set({ phase: 'current' });
  } catch (e) {
    set({ phase: 'error', message: text(e instanceof Error ? e.message : e) });
  }
}

export async function restartToUpdate(): Promise<void> {
  await window.__ZELQO__?.invoke('restart_to_apply_update');
}

// Listens once to the desktop's update events; nothing outside the desktop window.
export function listenToUpdater(): void {
  const bridge = window.__ZELQO__;
  if (started || !bridge) return;
  started = true;
  const on = (name: string, cb: (payload: unknown) => void) =>
    void bridge.event.listen(name, (e) => cb(e.payload)).catch(() => {});
  on('menu-check-for-updates', () => void checkForUpdates());
  on('update-not-available', () => set({ phase: 'current' }));
  on('update-available', (p) => {
    const info = (p ?? {}) as { version?: string; notes?: string | null; force_update?: boolean };
    version = info.version ?? null;
    set({ phase: 'available', version: info.version ?? '', notes: info.notes ?? null, force: !!info.force_update });
  });
  on('update-progress', (p) => {
    const info = (p ?? {}) as { downloaded?: number; total?: number; percentage?: number };
    set({
      phase: 'downloading',
      version,
      downloaded: info.downloaded ?? 0,
      total: info.total ?? 0,
      percentage: info.percentage ?? 0,
    });
  });
  on('update-ready', () => set({ phase: 'ready' }));
  on('update-error', (p) => set({ phase: 'error', message: text(p) }));
}

export const currentUpdater = (): UpdaterState => state;

export function useUpdater(): UpdaterState {
  return useSyncExternalStore((l) => {
    listeners.add(l);
    return () => listeners.delete(l);
  }, currentUpdater);
}
