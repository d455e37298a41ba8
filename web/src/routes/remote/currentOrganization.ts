// The organization the user works in, remembered in this browser so the
// shared-work screens open on it.
import { useCallback, useSyncExternalStore } from 'react';

const storageKey = 'zelqo.currentOrganization';
const listeners = new Set<() => void>();
let memory: string | null = null;

function read(): string | null {
  try {
    return window.localStorage.getItem(storageKey) ?? memory;
  } catch {
    return memory;
  }
}

export function useCurrentOrganization(): [string | null, (id: string) => void] {
  const value = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    read,
  );
  const set = useCallback((id: string) => {
    memory = id;
    try {
      window.localStorage.setItem(storageKey, id);
    } catch {
      // Private mode: the choice lasts as long as the page.
    }
    for (const l of listeners) l();
  }, []);
  return [value, set];
}
