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
  return type !== 'token_usage_info' && type !== 'next_action' && type !== 'loading';
}

// What a tool use did, in one line: the command, the path, the query…
export function actionSubject(action: ActionType): string {
  const a = action as Record<string, unknown>;
  for (const field of ['command', 'path', 'query', 'url', 'tool_name', 'description', 'plan'])
    if (typeof a[field] === 'string' && a[field]) return a[field] as string;
  return '';
}

// The output a command printed, when the action is one that ran.
export function commandOutput(action: ActionType): string | null {
  if (action.action !== 'command_run') return null;
  const result = (action as Extract<ActionType, { action: 'command_run' }>).result;
  return result?.output ?? null;
}
