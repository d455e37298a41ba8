import { afterEach, describe, expect, it, vi } from 'vitest';

// A desktop window's bridge whose events the test fires.
function fakeBridge(check: () => Promise<unknown>) {
  const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>();
  const invoke = vi.fn((cmd: string) => (cmd === 'check_for_updates' ? check() : Promise.resolve(null)));
  window.__ZELQO__ = {
    invoke,
    event: {
      listen: (event, cb) => {
        handlers.set(event, cb);
        return Promise.resolve(() => handlers.delete(event));
      },
    },
  };
  const fire = (event: string, payload: unknown = null) => handlers.get(event)?.({ event, payload });
  return { invoke, fire };
}

async function load() {
  vi.resetModules();
  return import('./updater');
}

describe('the updater through the desktop window', () => {
  afterEach(() => {
    delete window.__ZELQO__;
  });

  it('follows a check from the menu through the download to the restart', async () => {
    let answer!: (v: unknown) => void;
    const { invoke, fire } = fakeBridge(() => new Promise((r) => (answer = r)));
    const u = await load();
    u.listenToUpdater();
    await Promise.resolve();
    fire('menu-check-for-updates');
    expect(invoke).toHaveBeenCalledWith('check_for_updates');
    expect(u.currentUpdater()).toEqual({ phase: 'checking' });
    fire('update-available', { version: '2.0.0', notes: 'new', current_version: '1.0.0', force_update: false });
    fire('update-progress', { downloaded: 512, total: 2048, percentage: 25.0 });
    expect(u.currentUpdater()).toEqual({ phase: 'downloading', version: '2.0.0', downloaded: 512, total: 2048, percentage: 25 });
    fire('update-ready');
    answer(true);
    await new Promise((r) => setTimeout(r));
    expect(u.currentUpdater()).toEqual({ phase: 'ready' });
    await u.restartToUpdate();
    expect(invoke).toHaveBeenLastCalledWith('restart_to_apply_update');
  });

  it('holds a forced update for the user, and reports a failed download', async () => {
    const { fire } = fakeBridge(() => Promise.resolve(false));
    const u = await load();
    u.listenToUpdater();
    await Promise.resolve();
    fire('update-available', { version: '3.0.0', notes: null, current_version: '1.0.0', force_update: true, min_version: '2.0.0' });
    expect(u.currentUpdater()).toEqual({ phase: 'available', version: '3.0.0', notes: null, force: true });
    fire('update-error', 'signature mismatch');
    expect(u.currentUpdater()).toEqual({ phase: 'error', message: 'signature mismatch' });
  });

  it('says why a build cannot update, in its own words', async () => {
    fakeBridge(() => Promise.reject('updates are off: this build has no update signing key'));
    const u = await load();
    await u.checkForUpdates();
    expect(u.currentUpdater()).toEqual({ phase: 'error', message: 'updates are off: this build has no update signing key' });
  });

  it('has nothing to check outside the desktop window', async () => {
    const u = await load();
    expect(u.hasDesktop()).toBe(false);
    await u.checkForUpdates();
    expect(u.currentUpdater()).toEqual({ phase: 'idle' });
  });
});
