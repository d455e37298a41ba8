import { describe, expect, it } from 'vitest';
import { diffLines, linesOf, splitRows, unifiedRows, type Op } from './lineDiff';

// The two texts an edit script turns into each other.
function sides(ops: Op[]) {
  return {
    a: ops.filter((o) => o.kind !== 'add').map((o) => o.line),
    b: ops.filter((o) => o.kind !== 'del').map((o) => o.line),
  };
}

describe('line diff', () => {
  it.each([
    ['identical', 'a\nb\nc', 'a\nb\nc', 0],
    ['one line changed', 'a\nb\nc', 'a\nx\nc', 2],
    ['added at the end', 'a\nb', 'a\nb\nc\nd', 2],
    ['all new', '', 'a\nb', 2],
    ['all gone', 'a\nb', '', 2],
    ['moved block', 'a\nb\nc\nd\ne', 'c\nd\ne\na\nb', 4],
    ['repeated lines', 'x\nx\ny\nx', 'x\ny\nx\nx', 2],
  ])('%s: the shortest script that rebuilds both sides', (_, oldText, newText, edits) => {
    const a = linesOf(oldText);
    const b = linesOf(newText);
    const ops = diffLines(a, b);
    expect(sides(ops)).toEqual({ a, b });
    expect(ops.filter((o) => o.kind !== 'equal')).toHaveLength(edits);
  });

  it('falls back to removed-and-added whole when the files differ too much', () => {
    const a = Array.from({ length: 3000 }, (_, i) => `old ${i}`);
    const b = Array.from({ length: 3000 }, (_, i) => `new ${i}`);
    const ops = diffLines(a, b);
    expect(sides(ops)).toEqual({ a, b });
  });

  it('does not count a missing final line feed as a line', () => {
    expect(linesOf('a\nb\n')).toEqual(['a', 'b']);
    expect(linesOf('a\nb')).toEqual(['a', 'b']);
    expect(linesOf(null)).toEqual([]);
  });
});

describe('hunks', () => {
  const before = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
  const after = before.replace('line 2\n', 'line two\n').replace('line 18\n', '');

  it('keeps three lines of context around each change and numbers both sides', () => {
    const rows = unifiedRows(before, after);
    const hunks = rows.filter((r) => r.kind === 'hunk').map((r) => r.text);
    expect(hunks).toEqual(['@@ -1,5 +1,5 @@', '@@ -15,6 +15,5 @@']);
    const changed = rows.filter((r) => r.kind === 'del' || r.kind === 'add');
    expect(changed).toEqual([
      { kind: 'del', old: 2, new: null, text: 'line 2' },
      { kind: 'add', old: null, new: 2, text: 'line two' },
      { kind: 'del', old: 18, new: null, text: 'line 18' },
    ]);
  });

  it('writes an empty side of a new file as line 0', () => {
    expect(unifiedRows(null, 'a\nb\n')[0]).toEqual({ kind: 'hunk', text: '@@ -0,0 +1,2 @@' });
  });

  it('pairs removals with the additions that follow them side by side', () => {
    const rows = unifiedRows('a\nb\nc\nd\n', 'a\nB\nC\nX\nd\n');
    const split = splitRows(rows).filter((r) => r.left?.kind !== 'equal' && r.left?.kind !== 'hunk');
    expect(split.map((r) => [r.left?.text ?? null, r.right?.text ?? null])).toEqual([
      ['b', 'B'],
      ['c', 'C'],
      [null, 'X'],
    ]);
  });
});
