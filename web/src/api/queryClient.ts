// The one cache of server state.
import { QueryClient } from '@tanstack/react-query';
import { ApiError } from './client';
import { setReconnectedHandler } from './useLive';

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 10_000,
      refetchOnWindowFocus: false,
      // A refusal is an answer; only a lost connection is worth asking again.
      retry: (count, error) => count < 2 && error instanceof ApiError && error.status === 0,
    },
  },
});

// After the backend comes back everything read meanwhile may be stale.
setReconnectedHandler(() => void queryClient.invalidateQueries());
