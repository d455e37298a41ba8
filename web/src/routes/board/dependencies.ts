// What a dependency edge means for a task: "A blocks B" and "B requires A"
// both make A a blocker of B; "related" blocks nothing.
import type { TaskDependency } from '../../api/records';

export function blockersOf(taskId: string, deps: TaskDependency[]): { task: string; dep: TaskDependency }[] {
  const out: { task: string; dep: TaskDependency }[] = [];
  for (const d of deps) {
    if (d.dependency_type === 'blocks' && d.to_task_id === taskId) out.push({ task: d.from_task_id, dep: d });
    else if (d.dependency_type === 'requires' && d.from_task_id === taskId) out.push({ task: d.to_task_id, dep: d });
  }
  return out;
}

export function blockedBy(taskId: string, deps: TaskDependency[]): { task: string; dep: TaskDependency }[] {
  const out: { task: string; dep: TaskDependency }[] = [];
  for (const d of deps) {
    if (d.dependency_type === 'blocks' && d.from_task_id === taskId) out.push({ task: d.to_task_id, dep: d });
    else if (d.dependency_type === 'requires' && d.to_task_id === taskId) out.push({ task: d.from_task_id, dep: d });
  }
  return out;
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
