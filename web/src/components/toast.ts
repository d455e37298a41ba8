// Short messages at the corner of the window: what a change did, or why the
// API refused it, in the API's words.
import { useSyncExternalStore } from 'react';
import { ApiError } from '../api/client';
import i18next from '../i18n';

export interface Toast {
  id: number;
  text: string;
  kind: 'info' | 'error';
}

let toasts: Toast[] = [];
let next = 1;
const listeners = new Set<() => void>();

function emit(): void {
  for (const l of listeners) l();
}

export function notify(text: string, kind: Toast['kind'] = 'info'): void {
  const toast = { id: next++, text, kind };
  toasts = [...toasts.slice(-3), toast];
  emit();
  setTimeout(() => dismiss(toast.id), kind === 'error' ? 8000 : 3000);
}

// The words of a failure a user can act on.
export function errorText(error: unknown): string {
  if (error instanceof ApiError) {
    if (error.status === 0) return i18next.t('connection.reconnecting');
    return error.message;
  }
  return error instanceof Error ? error.message : String(error);
}

export function notifyError(error: unknown): void {
  notify(errorText(error), 'error');
}

export function dismiss(id: number): void {
  toasts = toasts.filter((t) => t.id !== id);
  emit();
}

export function useToasts(): Toast[] {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => toasts,
  );
}
