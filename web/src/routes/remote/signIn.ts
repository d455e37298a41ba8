// The sign-in state every shared-work screen reads, and the browser hand-off
// that changes it: the page opens the service's authorize address in a window
// of its own and follows the state until the callback has signed the user in,
// the callback page reports a failure, or the window is closed.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError } from '../../api/client';
import { queryClient } from '../../api/queryClient';
import { remoteApi } from '../../api/remote';
import { errorText } from '../../components/toast';

export const authKey = ['auth-status'];

export function useLoginStatus() {
  return useQuery({ queryKey: authKey, queryFn: remoteApi.loginStatus, staleTime: 30_000 });
}

// Signed out, or no shared service set up at all: only the user route tells
// the two apart, refusing the second in its own words. Undefined while
// signed out and not yet known.
export function useSharedServiceMissing(): ApiError | null | undefined {
  const status = useLoginStatus();
  const probe = useQuery({
    queryKey: [...authKey, 'service'],
    queryFn: remoteApi.currentUser,
    enabled: status.data?.logged_in === false,
    retry: false,
    staleTime: Infinity,
  });
  if (status.data?.logged_in === false && probe.isPending) return undefined;
  const e = probe.error;
  return e instanceof ApiError && e.status === 400 && e.message === notConfigured ? e : null;
}

export const notConfigured = 'Remote client not configured';

const callbackPath = '/api/auth/handoff/complete';

// What the callback page in the sign-in window says went wrong, once it is
// back on this origin; null while it is elsewhere or signed in.
function callbackFailure(popup: Window): string | null {
  try {
    if (popup.location.pathname !== callbackPath || popup.document.readyState !== 'complete') return null;
    const doc = popup.document;
    if (doc.title === 'OAuth') return doc.querySelector('h1')?.textContent ?? doc.title;
    if (doc.contentType === 'application/json') {
      const body = JSON.parse(doc.body.textContent ?? '{}') as { message?: string };
      return body.message ?? null;
    }
  } catch {
    // Still at the provider: another origin, not ours to read.
  }
  return null;
}

export type HandoffState =
  | { phase: 'idle' }
  | { phase: 'waiting'; provider: string }
  | { phase: 'failed'; reason: string };

export function useHandoff(closedText: string) {
  const [state, setState] = useState<HandoffState>({ phase: 'idle' });
  const popup = useRef<Window | null>(null);

  const start = useCallback(async (provider: string) => {
    try {
      const started = await remoteApi.startSignIn(provider, `${window.location.origin}${callbackPath}`);
      // Opened blank first so the provider's page gets no handle on this one;
      // in the desktop window this opens the system browser and returns null.
      const w = window.open('about:blank', '_blank');
      if (w) {
        w.opener = null;
        w.location.href = started.authorize_url;
      }
      popup.current = w;
      setState({ phase: 'waiting', provider });
    } catch (e) {
      setState({ phase: 'failed', reason: errorText(e) });
    }
  }, []);

  const cancel = useCallback(() => {
    popup.current?.close();
    popup.current = null;
    setState({ phase: 'idle' });
  }, []);

  useEffect(() => {
    if (state.phase !== 'waiting') return;
    let stopped = false;
    const tick = async () => {
      const w = popup.current;
      // Read before asking: the callback saves the sign-in before its page closes.
      const closed = w?.closed ?? false;
      const failure = w ? callbackFailure(w) : null;
      const status = await remoteApi.loginStatus().catch(() => null);
      if (stopped) return;
      if (status?.logged_in) {
        // The callback page closes itself, where the browser lets it.
        w?.close();
        queryClient.setQueryData(authKey, status);
        void queryClient.invalidateQueries({ queryKey: ['remote'] });
        popup.current = null;
        setState({ phase: 'idle' });
      } else if (failure) {
        w?.close();
        popup.current = null;
        setState({ phase: 'failed', reason: failure });
      } else if (closed) {
        popup.current = null;
        setState({ phase: 'failed', reason: closedText });
      }
    };
    const timer = window.setInterval(() => void tick(), 700);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [state.phase, closedText]);

  return { state, start, cancel };
}

export async function signOut(): Promise<void> {
  await remoteApi.signOut();
  queryClient.setQueryData(authKey, { logged_in: false });
  queryClient.removeQueries({ queryKey: ['remote'] });
}
