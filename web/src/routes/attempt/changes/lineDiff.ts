// The rows of a file's diff from its two contents: a line diff (Myers'
// algorithm over the part between the common head and tail), grouped into
// hunks with three lines of context, and the same rows paired side by side.

export type Op = { kind: 'equal' | 'del' | 'add'; line: string };

export type Row =
  | { kind: 'hunk'; text: string }
  | { kind: 'equal' | 'del' | 'add'; old: number | null; new: number | null; text: string };

export interface SplitRow {
  left: Row | null;
  right: Row | null;
}

// Beyond this many differing lines the middle is shown as removed and added whole:
// the search's memory grows with the square of the differences.
const maxEdits = 2000;

export function linesOf(text: string | null): string[] {
  if (!text) return [];
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

// The shortest edit script of a into b, or null above `limit` edits.
function myers(a: string[], b: string[], limit: number): Op[] | null {
  const n = a.length;
  const m = b.length;
  const max = n + m;
  const off = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  for (let d = 0; d <= Math.min(max, limit); d++) {
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1]! < v[off + k + 1]!) ? v[off + k + 1]! : v[off + k - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        trace.push(v.slice(off - d, off + d + 1));
        return backtrack(trace, a, b);
      }
    }
    trace.push(v.slice(off - d, off + d + 1));
  }
  return null;
}

function backtrack(trace: Int32Array[], a: string[], b: string[]): Op[] {
  const ops: Op[] = [];
  let x = a.length;
  let y = b.length;
  for (let d = trace.length - 1; d > 0; d--) {
    const prev = trace[d - 1]!;
    const at = (k: number) => prev[k + d - 1]!;
    const k = x - y;
    const prevK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      ops.push({ kind: 'equal', line: a[--x]! });
      y--;
    }
    if (x === prevX) ops.push({ kind: 'add', line: b[--y]! });
    else ops.push({ kind: 'del', line: a[--x]! });
  }
  while (x > 0) ops.push({ kind: 'equal', line: a[--x]! });
  return ops.reverse();
}

export function diffLines(a: string[], b: string[]): Op[] {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const midA = a.slice(head, a.length - tail);
  const midB = b.slice(head, b.length - tail);
  const middle = myers(midA, midB, maxEdits) ?? [
    ...midA.map((line): Op => ({ kind: 'del', line })),
    ...midB.map((line): Op => ({ kind: 'add', line })),
  ];
  return [
    ...a.slice(0, head).map((line): Op => ({ kind: 'equal', line })),
    ...middle,
    ...a.slice(a.length - tail).map((line): Op => ({ kind: 'equal', line })),
  ];
}

// The unified rows: each hunk a header row and its lines, unchanged runs
// further than `context` lines from a change left out.
export function unifiedRows(oldText: string | null, newText: string | null, context = 3): Row[] {
  const ops = diffLines(linesOf(oldText), linesOf(newText));
  const changed = ops.map((o) => o.kind !== 'equal');
  const near = new Uint8Array(ops.length);
  ops.forEach((_, i) => {
    if (!changed[i]) return;
    for (let j = Math.max(0, i - context); j <= Math.min(ops.length - 1, i + context); j++) near[j] = 1;
  });
  const rows: Row[] = [];
  let oldLine = 1;
  let newLine = 1;
  let hunk: { at: number; oldStart: number; newStart: number; oldCount: number; newCount: number } | null = null;
  const close = () => {
    if (!hunk) return;
    const range = (start: number, count: number) => `${count === 0 ? start - 1 : start},${count}`;
    rows[hunk.at] = { kind: 'hunk', text: `@@ -${range(hunk.oldStart, hunk.oldCount)} +${range(hunk.newStart, hunk.newCount)} @@` };
    hunk = null;
  };
  ops.forEach((op, i) => {
    if (near[i]) {
      if (!hunk) {
        hunk = { at: rows.length, oldStart: oldLine, newStart: newLine, oldCount: 0, newCount: 0 };
        rows.push({ kind: 'hunk', text: '' });
      }
      const row: Row = {
        kind: op.kind,
        old: op.kind === 'add' ? null : oldLine,
        new: op.kind === 'del' ? null : newLine,
        text: op.line,
      };
      rows.push(row);
      if (op.kind !== 'add') hunk.oldCount++;
      if (op.kind !== 'del') hunk.newCount++;
    } else {
      close();
    }
    if (op.kind !== 'add') oldLine++;
    if (op.kind !== 'del') newLine++;
  });
  close();
  return rows;
}

// Side by side: unchanged lines on both sides, a run of removals paired line
// by line with the additions that follow it.
export function splitRows(rows: Row[]): SplitRow[] {
  const out: SplitRow[] = [];
  let i = 0;
  while (i < rows.length) {
    const row = rows[i]!;
    if (row.kind !== 'del' && row.kind !== 'add') {
      out.push({ left: row, right: row });
      i++;
      continue;
    }
    const dels: Row[] = [];
    const adds: Row[] = [];
    while (i < rows.length && rows[i]!.kind === 'del') dels.push(rows[i++]!);
    while (i < rows.length && rows[i]!.kind === 'add') adds.push(rows[i++]!);
    for (let j = 0; j < Math.max(dels.length, adds.length); j++) out.push({ left: dels[j] ?? null, right: adds[j] ?? null });
  }
  return out;
}
