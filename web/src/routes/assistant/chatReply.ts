// What the built-in assistant answered: its prompt asks for a JSON object
// with a message and proposed actions, in a ```json block. Agents do not
// always comply, so anything else is shown as the message itself.
export interface ProposedAssistant {
  type: 'create_assistant';
  data: {
    name: string;
    goal?: string;
    persona?: string;
    responsibilities_json?: string;
    executor_profile_id?: string;
    enabled?: boolean;
  };
}

export interface ProposedSchedule {
  type: 'create_schedule';
  data: { assistant_name: string; name: string; schedule_kind: 'at' | 'every' | 'cron'; schedule_value: string };
}

export type ProposedAction = ProposedAssistant | ProposedSchedule;

export interface ChatAnswer {
  message: string;
  actions: ProposedAction[];
}

const isText = (v: unknown): v is string => typeof v === 'string';

function action(value: unknown): ProposedAction | null {
  if (typeof value !== 'object' || value === null) return null;
  const { type, data } = value as { type?: unknown; data?: Record<string, unknown> };
  if (typeof data !== 'object' || data === null) return null;
  if (type === 'create_assistant' && isText(data.name) && data.name.trim()) return value as ProposedAssistant;
  if (
    type === 'create_schedule' &&
    isText(data.assistant_name) &&
    isText(data.name) &&
    ['at', 'every', 'cron'].includes(data.schedule_kind as string) &&
    isText(data.schedule_value)
  )
    return value as ProposedSchedule;
  return null;
}

function parsed(text: string): ChatAnswer | null {
  try {
    const value = JSON.parse(text) as { message?: unknown; actions?: unknown };
    if (typeof value !== 'object' || value === null || !isText(value.message)) return null;
    const actions = Array.isArray(value.actions) ? value.actions.map(action).filter((a) => a !== null) : [];
    return { message: value.message, actions };
  } catch {
    return null;
  }
}

export function readChatAnswer(text: string): ChatAnswer {
  const fenced = /```(?:json)?\s*\n([\s\S]*?)```/.exec(text);
  return (fenced && parsed(fenced[1]!)) || parsed(text.trim()) || { message: text.trim(), actions: [] };
}
