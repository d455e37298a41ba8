// The assistant's routes: the built-in assistant's chat and bootstrap, the
// user's assistants with their runs, schedules and memories, and the queue
// of requests assistants make to the user. Records typed by hand, only the
// fields these screens read or send.
import { query, request } from './client';
import type { CronJob } from './planning';

export interface Assistant {
  id: string;
  name: string;
  goal: string;
  persona: string;
  responsibilities_json: string;
  capabilities_json: string;
  executor_profile_id: string;
  llm_model: string;
  enabled: boolean;
  created_at: string;
  updated_at: string;
}

export interface AssistantForm {
  name: string;
  goal: string;
  persona: string;
  responsibilities_json: string;
  capabilities_json: string;
  executor_profile_id: string;
  llm_model: string;
  enabled: boolean;
}

export type RunStatus = 'pending' | 'running' | 'completed' | 'failed' | 'cancelled';

export interface AssistantRun {
  id: string;
  assistant_id: string;
  cron_job_id: string | null;
  trigger_type: string;
  status: RunStatus;
  prompt_used: string | null;
  result_json: string | null;
  tokens_used: number | null;
  tools_called: string | null;
  error_message: string | null;
  started_at: string | null;
  finished_at: string | null;
  created_at: string;
}

export interface AssistantScheduleForm {
  name: string;
  description?: string;
  schedule_kind: CronJob['schedule_kind'];
  schedule_value: string;
  task_type?: string;
  requires_approval?: boolean;
  next_run_at?: string;
}

export type MemoryType = 'W' | 'B' | 'O' | 'S';

export interface Memory {
  id: string;
  assistant_id: string;
  memory_type: MemoryType;
  key: string;
  value: string;
  confidence: number;
  source: string;
  access_count: number;
  created_at: string;
  updated_at: string;
}

export interface MemoryForm {
  memory_type?: MemoryType;
  key: string;
  value: string;
  confidence?: number;
  source?: string;
}

export type ApprovalStatus = 'pending' | 'approved' | 'rejected' | 'expired';

export interface AssistantApproval {
  id: string;
  assistant_id: string;
  execution_id: string | null;
  action_type: string;
  action_summary: string;
  action_detail: string | null;
  editable_content: string | null;
  edited_content: string | null;
  status: ApprovalStatus;
  expires_at: string | null;
  responded_at: string | null;
  created_at: string;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  timestamp: string;
}

export interface ChatReply {
  execution_id: string;
  zelqo_assistant_id: string;
  prompt: string;
}

export interface ButlerBootstrap {
  project_id: string;
  task_id: string;
  workspace_id: string;
  session_id: string | null;
  assistant_id: string;
}

const base = '/api/ai-agent';

export const assistantApi = {
  assistants: () => request<Assistant[]>('GET', `${base}/assistants`),
  assistant: (id: string) => request<Assistant | null>('GET', `${base}/assistants/${id}`),
  create: (body: AssistantForm) => request<Assistant>('POST', `${base}/assistants`, body),
  update: (id: string, body: Partial<AssistantForm>) => request<Assistant | null>('PUT', `${base}/assistants/${id}`, body),
  remove: (id: string) => request<number>('DELETE', `${base}/assistants/${id}`),

  runs: (id: string) => request<AssistantRun[]>('GET', `${base}/assistants/${id}/executions`),
  run: (id: string) => request<AssistantRun | string>('POST', `${base}/assistants/${id}/execute`),

  schedules: (id: string) => request<CronJob[]>('GET', `${base}/assistants/${id}/cron-jobs`),
  createSchedule: (id: string, body: AssistantScheduleForm) =>
    request<CronJob>('POST', `${base}/assistants/${id}/cron-jobs`, body),
  removeSchedule: (id: string, jobId: string) => request<number>('DELETE', `${base}/assistants/${id}/cron-jobs/${jobId}`),

  memories: (id: string, q?: string) => request<Memory[]>('GET', `${base}/assistants/${id}/memories${query({ q })}`),
  createMemory: (id: string, body: MemoryForm) => request<Memory>('POST', `${base}/assistants/${id}/memories`, body),
  updateMemory: (id: string, memoryId: string, body: Partial<MemoryForm>) =>
    request<Memory | null>('PUT', `${base}/assistants/${id}/memories/${memoryId}`, body),
  removeMemory: (id: string, memoryId: string) =>
    request<number>('DELETE', `${base}/assistants/${id}/memories/${memoryId}`),

  approvals: () => request<AssistantApproval[]>('GET', `${base}/approvals`),
  respond: (id: string, status: 'approved' | 'rejected', edited_content?: string) =>
    request<AssistantApproval | null>('POST', `${base}/approvals/${id}/respond`, { status, edited_content }),

  bootstrap: () => request<ButlerBootstrap>('POST', `${base}/zelqo/bootstrap`),
  chat: (message: string) => request<ChatReply>('POST', `${base}/chat`, { message }),
  chatMessages: () => request<ChatMessage[]>('GET', `${base}/chat/messages`),
  clearChat: () => request<number>('DELETE', `${base}/chat/messages`),

  // The built-in assistant's prompt runs in its workspace's session, as a follow-up there.
  createSession: (workspace_id: string, executor: string) =>
    request<{ id: string }>('POST', '/api/sessions', { workspace_id, executor }),
  runInSession: (sessionId: string, prompt: string, executor: string) =>
    request<{ id: string }>('POST', `/api/sessions/${sessionId}/follow-up`, {
      prompt,
      executor_profile_id: { executor, variant: null },
    }),
};

// The key a chat reply is stored under: the form the chat route writes the user's messages in.
export function chatReplyKey(now: Date): string {
  return `chat:assistant:${now.toISOString().replace('Z', '+00:00')}`;
}
