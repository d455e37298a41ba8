// The conversation of an attempt as a flat list: the entries of each agent
// run's normalized-logs document in their order, run after run, and the one
// line of text a tool use is summed up by.
import type { ActionType, LogsDocument, NormalizedEntry } from '../../api/conversation';

export interface ConversationItem {
  key: string;
  processId: string;
  entry: NormalizedEntry;
}

// The entries of one run by their index ("/entries/3"), the removed ones left out.
export function entriesOf(processId: string, doc: LogsDocument | undefined): ConversationItem[] {
  const out: { index: number; item: ConversationItem }[] = [];
  for (const [index, value] of Object.entries(doc?.entries ?? {})) {
    if (!value || value.type !== 'NORMALIZED_ENTRY') continue;
    out.push({ index: Number(index), item: { key: `${processId}:${index}`, processId, entry: value.content } });
  }
  return out.sort((a, b) => a.index - b.index).map((x) => x.item);
}

// Entries the conversation does not show: bookkeeping of the run.
export function isShown(entry: NormalizedEntry): boolean {
  const type = entry.entry_type.type;
  return type !== 'next_action' && type !== 'loading';
}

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
