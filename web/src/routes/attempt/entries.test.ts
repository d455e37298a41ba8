import { describe, expect, it } from 'vitest';
import type { ActionType, NormalizedEntry } from '../../api/conversation';
import { atBottom } from './tail';
import { actionSubject, commandResult, entriesOf, isShown } from './entries';

const entry = (type: NormalizedEntry['entry_type'], content = ''): NormalizedEntry => ({
  timestamp: null,
  entry_type: type,
  content,
});

describe('entriesOf', () => {
  it('keeps the normalized entries in their order, with keys unique across runs', () => {
    const a = entry({ type: 'assistant_message' }, 'a');
    const b = entry({ type: 'user_message' }, 'b');
    const items = entriesOf('run1', {
      entries: [
        { type: 'NORMALIZED_ENTRY', content: b },
        null,
        { type: 'STDOUT', content: a },
        { type: 'NORMALIZED_ENTRY', content: a },
      ],
    });
    expect(items.map((i) => [i.key, i.entry.content])).toEqual([
      ['run1:0', 'b'],
      ['run1:3', 'a'],
    ]);
    expect(entriesOf('run2', undefined)).toEqual([]);
  });

  it('shows conversation entries and hides the run’s bookkeeping', () => {
    expect(isShown(entry({ type: 'thinking' }))).toBe(true);
    expect(isShown(entry({ type: 'error_message', error_type: { type: 'setup_required' } }))).toBe(true);
    expect(isShown(entry({ type: 'token_usage_info', total_tokens: 1, model_context_window: 2 }))).toBe(true);
    for (const type of ['next_action', 'loading'] as const) expect(isShown(entry({ type }))).toBe(false);
  });
});

describe('tool uses', () => {
  type Run = ReturnType<typeof commandResult>;
  it.each<[ActionType, string, Run]>([
    [
      { action: 'command_run', command: 'ls', result: { output: 'a\nb', exit_status: { type: 'exit_code', code: 2 } } },
      'ls',
      { output: 'a\nb', exitCode: 2 },
    ],
    [
      { action: 'command_run', command: 'true', result: { exit_status: { type: 'success', success: true } } },
      'true',
      { output: null, exitCode: 0 },
    ],
    [{ action: 'command_run', command: 'make', result: null }, 'make', { output: null, exitCode: null }],
    [{ action: 'file_read', path: 'src/a.c' }, 'src/a.c', null],
    [{ action: 'search', query: 'TODO' }, 'TODO', null],
    [{ action: 'tool', tool_name: 'mcp:docs', arguments: null, result: null }, 'mcp:docs', null],
    [{ action: 'todo_management', todos: [] }, '', null],
  ])('%j reads as its subject and result', (action, subject, run) => {
    expect(actionSubject(action)).toBe(subject);
    expect(commandResult(action)).toEqual(run);
  });
});

describe('atBottom', () => {
  it.each([
    [900, 100, 1000, true],
    [860, 100, 1000, true],
    [500, 100, 1000, false],
    [0, 400, 300, true],
  ])('scrolled to %i of a %i view over %i: %s', (top, height, total, expected) => {
    expect(atBottom(top, height, total)).toBe(expected);
  });
});
