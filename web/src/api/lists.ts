// The live lists the board and the sidebar read: projects and one project's
// tasks, each a document keyed by id that the stream hook keeps current.
import { useMemo } from 'react';
import type { Project, TaskWithAttemptStatus } from './records';
import { streams } from './endpoints';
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

export function useTasks(projectId: string | undefined): {
  tasks: Record<string, TaskWithAttemptStatus> | undefined;
  state: LiveState;
} {
  const live = useLive<{ tasks?: Record<string, TaskWithAttemptStatus> }>(
    projectId ? streams.tasks(projectId) : null,
  );
  return { tasks: live.doc?.tasks, state: live.state };
}
