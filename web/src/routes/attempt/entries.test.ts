import { describe, expect, it } from 'vitest';
import type { ActionType, NormalizedEntry } from '../../api/conversation';
import { atBottom } from './tail';
import { promptOf, rowEntry } from './conversationStore';
import { actionSubject, commandResult, diffLines, resultText } from './entries';

const entry = (type: NormalizedEntry['entry_type'], content = ''): NormalizedEntry => ({
  timestamp: null,
  entry_type: type,
  content,
});

describe('rowEntry', () => {
  it('shows conversation entries and hides the run’s bookkeeping and raw lines', () => {
    const row = (type: NormalizedEntry['entry_type']) => rowEntry({ type: 'NORMALIZED_ENTRY', content: entry(type) });
    expect(row({ type: 'thinking' })).not.toBeNull();
    expect(row({ type: 'error_message', error_type: { type: 'setup_required' } })).not.toBeNull();
    expect(row({ type: 'token_usage_info', total_tokens: 1, model_context_window: 2 })).not.toBeNull();
    for (const type of ['next_action', 'loading'] as const) expect(row({ type })).toBeNull();
    expect(rowEntry({ type: 'STDOUT', content: 'x' })).toBeNull();
    expect(rowEntry(null)).toBeNull();
    expect(rowEntry(undefined)).toBeUndefined();
  });

  it('opens a run with its prompt and leaves an agent’s echo of it out', () => {
    const run = (typ: unknown) =>
      ({ id: 'r', session_id: 's', run_reason: 'codingagent', status: 'running', dropped: false, created_at: '', executor_action: { typ } }) as const;
    expect(promptOf(run({ type: 'CodingAgentFollowUpRequest', prompt: 'Now the docs' }))).toBe('Now the docs');
    expect(promptOf(run({ type: 'ScriptRequest', script: 'make' }))).toBeNull();
    expect(promptOf(run({ prompt: '  ' }))).toBeNull();
    const echo = { type: 'NORMALIZED_ENTRY', content: entry({ type: 'user_message' }, 'Now the docs\n') } as const;
    expect(rowEntry(echo, 'Now the docs')).toBeNull();
    expect(rowEntry(echo, 'Something else')).not.toBeNull();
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

describe('diffLines', () => {
  it('sorts a unified diff’s lines and drops the file headers', () => {
    expect(diffLines('--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n')).toEqual([
      { kind: 'hunk', text: '@@ -1,2 +1,2 @@' },
      { kind: 'context', text: ' keep' },
      { kind: 'del', text: '-old' },
      { kind: 'add', text: '+new' },
    ]);
  });
});

describe('resultText', () => {
  it.each([
    [{ type: { type: 'markdown' as const }, value: '**ok**' }, { markdown: '**ok**' }],
    [{ type: { type: 'json' as const }, value: { n: 1 } }, { json: '{\n  "n": 1\n}' }],
    [{ type: { type: 'markdown' as const }, value: { n: 1 } }, { json: '{\n  "n": 1\n}' }],
    [{ type: { type: 'json' as const }, value: null }, null],
    [null, null],
  ])('%j reads as %j', (result, expected) => {
    expect(resultText(result)).toEqual(expected);
  });
});
