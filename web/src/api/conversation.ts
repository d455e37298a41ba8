// The records of an attempt's run the generated types do not hold yet: the
// agent profiles and availability, branches, sessions, execution processes,
// the entries of the log streams and pages, slash commands, the message
// queue and the draft. Only the fields the web UI reads.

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
  executor_action?: unknown;
  status: ExecutionProcessStatus;
  exit_code?: number | null;
  dropped: boolean;
  error_type?: string | null;
  started_at?: string;
  completed_at?: string | null;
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

export type FileChange =
  | { action: 'write'; content: string }
  | { action: 'delete' }
  | { action: 'rename'; new_path: string }
  | { action: 'edit'; unified_diff: string; has_line_numbers: boolean };

// A tool's result: Markdown text, or the structured value itself.
export interface ToolResult {
  type: { type: 'markdown' | 'json' };
  value: unknown;
}

export type ActionType =
  | { action: 'file_read'; path: string }
  | { action: 'file_edit'; path: string; changes?: FileChange[] }
  | { action: 'command_run'; command: string; result?: CommandRunResult | null }
  | { action: 'search'; query: string }
  | { action: 'web_fetch'; url: string }
  | { action: 'tool'; tool_name: string; arguments?: unknown; result?: ToolResult | null }
  | { action: 'task_create'; description: string; subagent_type?: string | null; result?: ToolResult | null }
  | { action: 'plan_presentation'; plan: string }
  | { action: 'sdd_plan_presentation'; plan: string; plan_id?: string | null }
  | { action: 'todo_management'; todos: { content: string; status: string }[] }
  | { action: string; description?: string };

export type NormalizedEntryType =
  | { type: 'user_message' | 'assistant_message' | 'system_message' | 'thinking' | 'loading' }
  | { type: 'user_feedback'; denied_tool: string }
  | { type: 'tool_use'; tool_name: string; action_type: ActionType; status: ToolStatus }
  | { type: 'error_message'; error_type: { type: 'setup_required' | 'other' } }
  | {
      type: 'token_usage_info';
      total_tokens: number;
      model_context_window: number;
      input_tokens?: number;
      output_tokens?: number;
    }
  | { type: 'next_action'; failed?: boolean; needs_setup?: boolean };

export interface NormalizedEntry {
  timestamp: string | null;
  entry_type: NormalizedEntryType;
  content: string;
}

// One value under "/entries/N" of a log stream (normalized or raw) or of a
// page of entries: a normalized entry, or a line of the raw output.
export type PatchValue =
  | { type: 'NORMALIZED_ENTRY'; content: NormalizedEntry }
  | { type: 'STDOUT' | 'STDERR'; content: string }
  | { type: string; content: unknown };

// GET /api/execution-processes/:id/normalized-entries: one page of a run's entries.
export interface EntriesPage {
  entries: PatchValue[];
  total: number;
  offset: number;
}

// GET /api/agents/available: the agents found on this machine.
export type AvailabilityInfo =
  | { type: 'LOGIN_DETECTED'; last_auth_timestamp: number }
  | { type: 'INSTALLATION_FOUND' }
  | { type: 'NOT_FOUND' };

export interface AgentAvailability {
  executor: string;
  availability: AvailabilityInfo;
}

// The slash-command document of /api/agents/slash-commands/ws.
export interface SlashCommand {
  name: string;
  description?: string | null;
}

export interface SlashCommandsDocument {
  commands?: SlashCommand[];
  discovering?: boolean;
  error?: string | null;
}

// A follow-up as it is queued or kept as a draft.
export interface FollowUpDraft {
  message: string;
  executor_profile_id: ExecutorProfileId;
  image_ids?: string[] | null;
}

export type QueueStatus =
  | { status: 'empty' }
  | { status: 'queued'; message: { session_id: string; data: FollowUpDraft; queued_at: string } };

export interface DraftScratch {
  id: string;
  payload: { type: 'DRAFT_FOLLOW_UP'; data: FollowUpDraft };
}

// An image uploaded into an attempt's worktree.
export interface AttemptImage {
  id: string;
  file_path: string;
  original_name: string;
}

export type ApprovalAnswer = { status: 'approved' } | { status: 'denied'; reason?: string };
