// How a tool use reads: the one line it is summed up by, what a command
// printed and how it ended, and when an output is long enough to fold.
import type { ActionType, ToolResult } from '../../api/conversation';

// What a tool use did, in one line: the command, the path, the query…
export function actionSubject(action: ActionType): string {
  const a = action as Record<string, unknown>;
  for (const field of ['command', 'path', 'query', 'url', 'tool_name', 'description', 'plan'])
    if (typeof a[field] === 'string' && a[field]) return a[field] as string;
  return '';
}

// What a command printed and how it ended, when the action is one that ran.
export function commandResult(action: ActionType): { output: string | null; exitCode: number | null } | null {
  if (action.action !== 'command_run') return null;
  const result = (action as Extract<ActionType, { action: 'command_run' }>).result;
  const exit = result?.exit_status;
  const exitCode = !exit ? null : exit.type === 'exit_code' ? exit.code : exit.success ? 0 : 1;
  return { output: result?.output ?? null, exitCode };
}

// Outputs longer than this many lines are folded.
export const foldedLines = 20;

export function lineCount(text: string): number {
  return text.split('\n').length;
}

export type DiffLineKind = 'add' | 'del' | 'hunk' | 'context';

// The lines of a unified diff by what they do; file headers are left out,
// the entry names the file already.
export function diffLines(diff: string): { kind: DiffLineKind; text: string }[] {
  const out: { kind: DiffLineKind; text: string }[] = [];
  for (const text of diff.replace(/\n$/, '').split('\n')) {
    if (text.startsWith('+++ ') || text.startsWith('--- ')) continue;
    const kind: DiffLineKind = text.startsWith('@@')
      ? 'hunk'
      : text.startsWith('+')
        ? 'add'
        : text.startsWith('-')
          ? 'del'
          : 'context';
    out.push({ kind, text });
  }
  return out;
}

// A tool's result as Markdown to render or as JSON text to show as it is.
export function resultText(result: ToolResult | null | undefined): { markdown: string } | { json: string } | null {
  if (!result || result.value === null || result.value === undefined) return null;
  if (result.type?.type === 'markdown' && typeof result.value === 'string') return { markdown: result.value };
  return { json: typeof result.value === 'string' ? result.value : JSON.stringify(result.value, null, 2) };
}
