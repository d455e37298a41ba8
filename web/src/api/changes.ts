// The routes of an attempt's changes: its live diff, branch status, the git
// actions on each repository (merge, rebase and its conflicts, push), pull
// requests, its scripts, the editor, raw files and the terminal socket, with
// the records they exchange that the generated types do not hold yet.
import { query, request } from './client';
import type { ExecutionProcess } from './conversation';
import type { Repo, Task } from './records';

export type DiffChangeKind = 'added' | 'deleted' | 'modified' | 'renamed' | 'copied' | 'permissionChange';

export interface Diff {
  change: DiffChangeKind;
  oldPath: string | null;
  newPath: string | null;
  oldContent: string | null;
  newContent: string | null;
  contentOmitted: boolean;
  additions: number | null;
  deletions: number | null;
  repoId: string | null;
}

// The document of /api/task-attempts/:id/diff/ws: one entry per changed file,
// keyed by its path under the repository's name.
export interface DiffDocument {
  entries?: Record<string, { type: 'DIFF'; content: Diff } | null>;
}

export interface RepoWithTargetBranch extends Repo {
  target_branch: string;
  worktree_status: string;
}

export type MergeStatus = 'open' | 'merged' | 'closed' | 'unknown';

export type Merge =
  | { type: 'direct'; id: string; repo_id: string; merge_commit: string; target_branch_name: string; created_at: string }
  | {
      type: 'pr';
      id: string;
      repo_id: string;
      target_branch_name: string;
      created_at: string;
      pr_info: { number: number; url: string; status: MergeStatus; merged_at: string | null };
    };

export type ConflictOp = 'rebase' | 'merge' | 'cherry_pick' | 'revert';

export interface RepoBranchStatus {
  repo_id: string;
  repo_name: string;
  commits_behind: number | null;
  commits_ahead: number | null;
  has_uncommitted_changes: boolean | null;
  head_oid: string | null;
  uncommitted_count: number | null;
  untracked_count: number | null;
  target_branch_name: string;
  remote_commits_behind: number | null;
  remote_commits_ahead: number | null;
  merges: Merge[];
  is_rebase_in_progress: boolean;
  conflict_op: ConflictOp | null;
  conflicted_files: string[];
  is_target_remote: boolean;
}

export type ProviderKind = 'git_hub' | 'azure_dev_ops' | 'unknown';

// The typed refusals the git and pull-request routes carry in `error_data`.
export type GitActionError =
  | { type: 'branches_diverged'; message: string; commits_behind: number }
  | { type: 'worktree_dirty'; message: string }
  | { type: 'has_open_pr' | 'remote_branch' | 'merge_failed'; message: string }
  | { type: 'merge_conflicts'; message: string; conflicted_files: string[] }
  | { type: 'rebase_in_progress' | 'force_push_required' }
  | { type: 'no_script_configured' | 'process_already_running' }
  | { type: 'cli_not_installed' | 'cli_not_logged_in'; provider: ProviderKind }
  | { type: 'git_cli_not_logged_in' | 'git_cli_not_installed' | 'unsupported_provider' | 'no_pr_attached' }
  | { type: 'target_branch_not_found'; branch: string }
  | { type: 'branch_fetch_failed'; message: string }
  | { type: 'repo_not_in_project' }
  | { type: 'empty_branch_name' | 'invalid_branch_name_format' | 'open_pull_request' }
  | { type: 'branch_already_exists'; repo_name: string }
  | { type: 'rename_failed'; repo_name: string; message: string };

export interface CreatePrBody {
  repo_id: string;
  title: string;
  body: string | null;
  target_branch: string | null;
  draft: boolean | null;
  auto_generate_description: boolean;
}

export interface AttachPrResponse {
  pr_attached: boolean;
  pr_url: string | null;
  pr_number: number | null;
  pr_status: MergeStatus | null;
}

export interface PrComment {
  comment_type: 'general' | 'review';
  id: string | number;
  author: string;
  body: string;
  created_at: string;
  url: string | null;
  path?: string;
  line?: number | null;
}

export interface OpenPrInfo {
  number: number;
  url: string;
  title: string;
  head_branch: string;
  base_branch: string;
}

export interface FromPrBody {
  repo_id: string;
  pr_number: number;
  pr_title: string;
  pr_url: string;
  head_branch: string;
  base_branch: string;
  run_setup: boolean;
}

export type ScriptKind = 'setup' | 'cleanup' | 'archive';

// The document of /api/execution-processes/:id/raw-logs/ws.
export interface RawLogsDocument {
  entries?: ({ type: 'STDOUT' | 'STDERR'; content: string } | null)[];
}

const attempt = (id: string) => `/api/task-attempts/${id}`;

export const changes = {
  repos: (id: string) => request<RepoWithTargetBranch[]>('GET', `${attempt(id)}/repos`),
  branchStatus: (id: string) => request<RepoBranchStatus[]>('GET', `${attempt(id)}/branch-status`),
  merge: (id: string, repoId: string) => request<null>('POST', `${attempt(id)}/merge`, { repo_id: repoId }),
  push: (id: string, repoId: string, force: boolean) =>
    request<null>('POST', `${attempt(id)}/push${force ? '/force' : ''}`, { repo_id: repoId }),
  rebase: (id: string, repoId: string, newBase: string | null) =>
    request<null>('POST', `${attempt(id)}/rebase`, { repo_id: repoId, new_base_branch: newBase }),
  changeTarget: (id: string, repoId: string, branch: string) =>
    request<{ repo_id: string; new_target_branch: string; status: [number, number] }>(
      'POST',
      `${attempt(id)}/change-target-branch`,
      { repo_id: repoId, new_target_branch: branch },
    ),
  renameBranch: (id: string, name: string) =>
    request<{ branch: string }>('POST', `${attempt(id)}/rename-branch`, { new_branch_name: name }),
  continueRebase: (id: string, repoId: string) =>
    request<null>('POST', `${attempt(id)}/rebase/continue`, { repo_id: repoId }),
  abortConflicts: (id: string, repoId: string) =>
    request<null>('POST', `${attempt(id)}/conflicts/abort`, { repo_id: repoId }),
  createPr: (id: string, body: CreatePrBody) => request<string>('POST', `${attempt(id)}/pr`, body),
  attachPr: (id: string, repoId: string) =>
    request<AttachPrResponse>('POST', `${attempt(id)}/pr/attach`, { repo_id: repoId }),
  prComments: (id: string, repoId: string) =>
    request<{ comments: PrComment[] }>('GET', `${attempt(id)}/pr/comments${query({ repo_id: repoId })}`),
  openPrs: (repoId: string) => request<OpenPrInfo[]>('GET', `/api/repos/${repoId}/prs`),
  fromPr: (body: FromPrBody) =>
    request<{ workspace: { id: string }; task: Task }>('POST', '/api/task-attempts/from-pr', body),

  // `filePath` is relative to the attempt's directory, so it starts with the repository's name.
  openEditor: (id: string, filePath?: string) =>
    request<{ url: string | null }>('POST', `${attempt(id)}/open-editor`, filePath ? { file_path: filePath } : {}),
  runScript: (id: string, kind: ScriptKind) => request<ExecutionProcess>('POST', `${attempt(id)}/run-${kind}-script`),
  ghCliSetup: (id: string) => request<ExecutionProcess>('POST', `${attempt(id)}/gh-cli-setup`),
  startDevServer: (id: string) => request<ExecutionProcess[]>('POST', `${attempt(id)}/start-dev-server`),
  stopProcess: (processId: string) => request<null>('POST', `/api/execution-processes/${processId}/stop`),
};

export const changeStreams = {
  diff: (id: string) => `${attempt(id)}/diff/ws`,
  rawLogs: (processId: string) => `/api/execution-processes/${processId}/raw-logs/ws`,
  terminal: (id: string, cols: number, rows: number) =>
    `/api/terminal/ws${query({ workspace_id: id, cols, rows })}`,
};

// The raw file of the attempt's working copy, for previews; `path` is below the agent's working directory.
export function fileUrl(id: string, path: string): string {
  return `${attempt(id)}/files/${path.split('/').map(encodeURIComponent).join('/')}`;
}
