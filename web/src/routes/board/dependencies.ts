// What a dependency edge means for a task: "A blocks B" and "B requires A"
// both make A a blocker of B; "related" blocks nothing.
import type { TaskDependency } from '../../api/records';

type Edge = { task: string; dep: TaskDependency };

// The tasks on one side of `taskId`'s blocking edges, each edge read as
// blocker → blocked first.
function blockingEdges(taskId: string, deps: TaskDependency[], side: 'blockers' | 'blocked'): Edge[] {
  const out: Edge[] = [];
  for (const d of deps) {
    let blocker: string, blocked: string;
    if (d.dependency_type === 'blocks') [blocker, blocked] = [d.from_task_id, d.to_task_id];
    else if (d.dependency_type === 'requires') [blocker, blocked] = [d.to_task_id, d.from_task_id];
    else continue;
    if (side === 'blockers' && blocked === taskId) out.push({ task: blocker, dep: d });
    else if (side === 'blocked' && blocker === taskId) out.push({ task: blocked, dep: d });
  }
  return out;
}

export function blockersOf(taskId: string, deps: TaskDependency[]): Edge[] {
  return blockingEdges(taskId, deps, 'blockers');
}

export function blockedBy(taskId: string, deps: TaskDependency[]): Edge[] {
  return blockingEdges(taskId, deps, 'blocked');
}

// Whether `blocker` already waits, directly or through others, for `task`:
// then making `blocker` block `task` closes a cycle. `depsOf` reads a task's edges.
export async function wouldCycle(
  task: string,
  blocker: string,
  depsOf: (id: string) => Promise<TaskDependency[]>,
  limit = 500,
): Promise<boolean> {
  if (task === blocker) return true;
  const seen = new Set<string>([blocker]);
  let frontier = [blocker];
  while (frontier.length && seen.size < limit) {
    const lists = await Promise.all(frontier.map(depsOf));
    const next: string[] = [];
    frontier.forEach((id, i) => {
      for (const { task: b } of blockersOf(id, lists[i]!)) {
        if (b === task) next.push(b);
        if (!seen.has(b)) {
          seen.add(b);
          next.push(b);
        }
      }
    });
    if (next.includes(task)) return true;
    frontier = next;
  }
  return false;
}
