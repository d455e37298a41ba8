// The routes of an attempt's conversation: its sessions and their runs, the
// pages and streams of a run's logs, the message queue, reviews, the draft of
// an unsent follow-up, the agents' availability and slash commands.
import { query, request } from './client';
import type {
  AgentAvailability,
  AttemptImage,
  DraftScratch,
  EntriesPage,
  ExecutionProcess,
  ExecutorProfileId,
  FollowUpDraft,
  QueueStatus,
  Session,
} from './conversation';

export const sessionApi = {
  entriesPage: (processId: string, page: { offset?: number; limit: number; tail?: boolean }) =>
    request<EntriesPage>(
      'GET',
      `/api/execution-processes/${processId}/normalized-entries${query({
        offset: page.offset,
        limit: page.limit,
        tail: page.tail ? 'true' : undefined,
      })}`,
    ),
  stopProcess: (processId: string) => request<null>('POST', `/api/execution-processes/${processId}/stop`),
  followUp: (sessionId: string, prompt: string, profile: ExecutorProfileId) =>
    request<ExecutionProcess>('POST', `/api/sessions/${sessionId}/follow-up`, {
      prompt,
      executor_profile_id: profile,
    }),
  createSession: (workspaceId: string, executor: string | null) =>
    request<Session>('POST', '/api/sessions', { workspace_id: workspaceId, executor }),
  resetTo: (sessionId: string, processId: string) =>
    request<null>('POST', `/api/sessions/${sessionId}/reset`, { process_id: processId }),
  switchAgent: (source: Session, profile: ExecutorProfileId, additionalPrompt: string | null) =>
    request<ExecutionProcess>('POST', '/api/sessions/switch-executor', {
      source_session_id: source.id,
      workspace_id: source.workspace_id,
      target_executor_profile_id: profile,
      additional_prompt: additionalPrompt,
    }),
  queue: (sessionId: string) => request<QueueStatus>('GET', `/api/sessions/${sessionId}/queue`),
  enqueue: (sessionId: string, message: FollowUpDraft) =>
    request<QueueStatus>('POST', `/api/sessions/${sessionId}/queue`, message),
  cancelQueued: (sessionId: string) => request<QueueStatus>('DELETE', `/api/sessions/${sessionId}/queue`),
  sendNow: (sessionId: string, message: FollowUpDraft) =>
    request<QueueStatus>('POST', `/api/sessions/${sessionId}/queue/send-now`, message),
  review: (sessionId: string, profile: ExecutorProfileId, additionalPrompt: string | null) =>
    request<ExecutionProcess>('POST', `/api/sessions/${sessionId}/review`, {
      executor_profile_id: profile,
      additional_prompt: additionalPrompt,
      use_all_workspace_commits: true,
    }),
  draft: (sessionId: string) => request<DraftScratch>('GET', `/api/scratch/DRAFT_FOLLOW_UP/${sessionId}`),
  saveDraft: (sessionId: string, data: FollowUpDraft) =>
    request<DraftScratch>('PUT', `/api/scratch/DRAFT_FOLLOW_UP/${sessionId}`, {
      payload: { type: 'DRAFT_FOLLOW_UP', data },
    }),
  uploadImage: (attemptId: string, file: File) => {
    const form = new FormData();
    form.append('image', file);
    return request<AttemptImage>('POST', `/api/task-attempts/${attemptId}/images/upload`, form);
  },
  attemptImageUrl: (attemptId: string, filePath: string) =>
    `/api/task-attempts/${attemptId}/images/file/${filePath.replace(/^\.zelqo-images\//, '')}`,
  runAgentSetup: (attemptId: string, profile: ExecutorProfileId) =>
    request<unknown>('POST', `/api/task-attempts/${attemptId}/run-agent-setup`, { executor_profile_id: profile }),
  markSeen: (attemptId: string) => request<unknown>('PUT', `/api/task-attempts/${attemptId}/mark-seen`),
  availableAgents: () => request<AgentAvailability[]>('GET', '/api/agents/available'),
};

export const sessionStreams = {
  rawLogs: (processId: string) => `/api/execution-processes/${processId}/raw-logs/ws`,
  slashCommands: (executor: string, workspaceId: string) =>
    `/api/agents/slash-commands/ws${query({ executor, workspace_id: workspaceId })}`,
};
