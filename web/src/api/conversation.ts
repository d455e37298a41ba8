// The records of an attempt's run the generated types do not hold yet: the
// agent profiles, branches, sessions, execution processes and the entries of
// the normalized-logs stream. Only the fields the web UI reads.

// GET /api/profiles: the profiles file's text and where it lives.
export interface ProfilesContent {
  content: string;
  path: string;
}

// The profiles text parsed: agent → variant → the agent's settings.
export interface ExecutorConfigs {
  executors: Record<string, Record<string, Record<string, unknown>>>;
}

export interface ExecutorProfileId {
  executor: string;
  variant: string | null;
}

export interface RepoInput {
  repo_id: string;
  target_branch: string;
}

export interface CreateTaskAttemptBody {
  task_id: string;
  executor_profile_id: ExecutorProfileId;
  repos: RepoInput[];
}

export interface GitBranch {
  name: string;
  is_current: boolean;
  is_remote: boolean;
}

export interface Session {
  id: string;
  workspace_id: string;
  executor: string | null;
  created_at: string;
}

export type ExecutionProcessStatus = 'running' | 'completed' | 'failed' | 'killed';

export interface ExecutionProcess {
  id: string;
  session_id: string;
  run_reason: string;
  status: ExecutionProcessStatus;
  dropped: boolean;
  created_at: string;
}

export interface ProcessesDocument {
  execution_processes?: Record<string, ExecutionProcess>;
}

export type ToolStatus =
  | { status: 'created' | 'success' | 'failed' | 'timed_out' }
  | { status: 'denied'; reason?: string | null }
  | { status: 'pending_approval'; approval_id: string };

export interface CommandRunResult {
  exit_status?: { type: 'exit_code'; code: number } | { type: 'success'; success: boolean } | null;
  output?: string | null;
}

export type ActionType =
  | { action: 'file_read'; path: string }
  | { action: 'file_edit'; path: string }
  | { action: 'command_run'; command: string; result?: CommandRunResult | null }
  | { action: 'search'; query: string }
  | { action: 'web_fetch'; url: string }
  | { action: 'tool'; tool_name: string; arguments?: unknown; result?: { value: unknown } | null }
  | { action: 'task_create'; description: string }
  | { action: 'plan_presentation'; plan: string }
  | { action: 'todo_management'; todos: { content: string; status: string }[] }
  | { action: string; description?: string };

export type NormalizedEntryType =
  | { type: 'user_message' | 'assistant_message' | 'system_message' | 'thinking' | 'loading' }
  | { type: 'user_feedback'; denied_tool: string }
  | { type: 'tool_use'; tool_name: string; action_type: ActionType; status: ToolStatus }
  | { type: 'error_message'; error_type: { type: 'setup_required' | 'other' } }
  | { type: 'token_usage_info'; total_tokens: number; model_context_window: number }
  | { type: 'next_action' };

export interface NormalizedEntry {
  timestamp: string | null;
  entry_type: NormalizedEntryType;
  content: string;
}

// The document of /api/execution-processes/:id/normalized-logs/ws.
export interface LogsDocument {
  entries?: ({ type: string; content: NormalizedEntry } | null)[];
}

export type ApprovalAnswer = { status: 'approved' } | { status: 'denied'; reason?: string };
