import { describe, expect, it } from 'vitest';
import type { TaskWithAttemptStatus } from '../../api/records';
import { groupTasks } from './columns';
import { blockersOf, wouldCycle } from './dependencies';

const task = (id: string, over: Partial<TaskWithAttemptStatus> = {}) =>
  ({ id, title: id, description: null, status: 'todo', created_at: `2026-01-0${id.length}T00:00:00Z`, has_in_progress_attempt: false, last_attempt_failed: false, executor: '', ...over }) as TaskWithAttemptStatus;

describe('groupTasks', () => {
  const tasks = {
    a: task('a'),
    bb: task('bb', { status: 'inprogress', has_in_progress_attempt: true, description: 'Fix the parser' }),
    ccc: task('ccc', { last_attempt_failed: true }),
  };
  it('puts each card in its status column, newest first', () => {
    const g = groupTasks(tasks, '', 'all', new Map());
    expect(g.todo.map((t) => t.id)).toEqual(['ccc', 'a']);
    expect(g.inprogress.map((t) => t.id)).toEqual(['bb']);
    expect(g.done).toEqual([]);
  });
  it.each([
    ['parser', 'all', ['bb']],
    ['FIX bb', 'all', ['bb']],
    ['', 'running', ['bb']],
    ['', 'failed', ['ccc']],
    ['nothing', 'all', []],
  ] as const)('search %j with filter %s', (search, filter, ids) => {
    const g = groupTasks(tasks, search, filter, new Map());
    expect(Object.values(g).flat().map((t) => t.id)).toEqual(ids);
  });
  it('shows an unconfirmed drop where it was dropped', () => {
    expect(groupTasks(tasks, '', 'all', new Map([['a', 'done']])).done.map((t) => t.id)).toEqual(['a']);
  });
});

describe('dependencies', () => {
  const dep = (from: string, to: string, type = 'blocks') => ({ id: `${from}-${to}`, from_task_id: from, to_task_id: to, dependency_type: type, plan_id: null, created_at: '' });
  it('reads blocks and requires alike, related not at all', () => {
    expect(blockersOf('b', [dep('a', 'b'), dep('b', 'c', 'requires'), dep('d', 'b', 'related')]).map((x) => x.task)).toEqual(['a', 'c']);
  });
  it('finds a cycle through the graph, and none where there is none', async () => {
    const edges = [dep('a', 'b'), dep('b', 'c')];
    const depsOf = async (id: string) => edges.filter((e) => e.from_task_id === id || e.to_task_id === id);
    expect(await wouldCycle('a', 'c', depsOf)).toBe(true); // c waits for b, b for a
    expect(await wouldCycle('c', 'a', depsOf)).toBe(false);
    expect(await wouldCycle('a', 'a', depsOf)).toBe(true);
  });
});
