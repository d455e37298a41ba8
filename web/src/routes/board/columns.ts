// The board's columns and which cards each shows: pure functions of the live
// task list, the search text and the filter.
import type { TaskStatus, TaskWithAttemptStatus } from '../../api/records';

export const statuses: TaskStatus[] = ['todo', 'inprogress', 'inreview', 'done', 'cancelled'];

export type Filter = 'all' | 'running' | 'failed';

export function matches(task: TaskWithAttemptStatus, words: string[], filter: Filter): boolean {
  if (filter === 'running' && !task.has_in_progress_attempt) return false;
  if (filter === 'failed' && !task.last_attempt_failed) return false;
  if (words.length === 0) return true;
  const text = `${task.title}\n${task.description ?? ''}`.toLowerCase();
  return words.every((w) => text.includes(w));
}

// The cards of each column, newest first; `moves` are drops the stream has not
// confirmed yet, shown where they were dropped.
export function groupTasks(
  tasks: Record<string, TaskWithAttemptStatus> | undefined,
  search: string,
  filter: Filter,
  moves: ReadonlyMap<string, TaskStatus>,
): Record<TaskStatus, TaskWithAttemptStatus[]> {
  const out = Object.fromEntries(statuses.map((s) => [s, [] as TaskWithAttemptStatus[]])) as Record<
    TaskStatus,
    TaskWithAttemptStatus[]
  >;
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  for (const task of Object.values(tasks ?? {})) {
    if (!matches(task, words, filter)) continue;
    out[moves.get(task.id) ?? task.status].push(task);
  }
  for (const s of statuses) out[s].sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
  return out;
}
