// The live lists the board and the sidebar read: projects and one project's
// tasks, each a document keyed by id that the stream hook keeps current.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import type { Project, TaskWithAttemptStatus } from './records';
import { api, streams } from './endpoints';
import { useLive } from './useLive';
import type { LiveState } from './live';

export function useProjects(): { projects: Project[]; state: LiveState; loaded: boolean } {
  const live = useLive<{ projects?: Record<string, Project> }>(streams.projects());
  const map = live.doc?.projects;
  const projects = useMemo(
    () => Object.values(map ?? {}).sort((a, b) => a.name.localeCompare(b.name)),
    [map],
  );
  return { projects, state: live.state, loaded: map !== undefined };
}

// The stream's first snapshot of a large project takes the backend longer
// than a plain read of the same rows: the board shows the read until the
// snapshot, which then replaces it, arrives.
export function useTasks(projectId: string | undefined): {
  tasks: Record<string, TaskWithAttemptStatus> | undefined;
  state: LiveState;
} {
  const live = useLive<{ tasks?: Record<string, TaskWithAttemptStatus> }>(
    projectId ? streams.tasks(projectId) : null,
  );
  const streamed = live.doc?.tasks;
  const read = useQuery({
    queryKey: ['tasks', projectId],
    queryFn: () => api.tasks(projectId!),
    enabled: !!projectId && !streamed,
    staleTime: Infinity,
    gcTime: 0,
  });
  const fromRead = useMemo(
    () => (read.data ? Object.fromEntries(read.data.map((t) => [t.id, t])) : undefined),
    [read.data],
  );
  return { tasks: streamed ?? fromRead, state: live.state };
}
