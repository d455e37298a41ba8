// The settings, agents, look and operations routes: the records they carry
// (hand-typed, only what the screens read or send back) and one call per
// route. The settings record is exchanged whole, so unknown keys ride along.
import { ApiError, query, readEnvelope, request } from './client';
import type { ExecutorProfileId } from './conversation';
import type { ThemeCustomizationFile, ThemeMode, UiLanguage } from './records';

export const agentNames = [
  'CLAUDE_CODE',
  'AMP',
  'GEMINI',
  'CODEX',
  'OPENCODE',
  'CURSOR_AGENT',
  'QWEN_CODE',
  'COPILOT',
  'DROID',
] as const;
export type AgentName = (typeof agentNames)[number];

export const soundFiles = [
  'ABSTRACT_SOUND1',
  'ABSTRACT_SOUND2',
  'ABSTRACT_SOUND3',
  'ABSTRACT_SOUND4',
  'COW_MOOING',
  'PHONE_VIBRATION',
  'ROOSTER',
] as const;
export type SoundFile = (typeof soundFiles)[number];

export const editorTypes = [
  'VS_CODE',
  'VS_CODE_INSIDERS',
  'CURSOR',
  'WINDSURF',
  'INTELLI_J',
  'ZED',
  'XCODE',
  'GOOGLE_ANTIGRAVITY',
  'CUSTOM',
] as const;
export type EditorType = (typeof editorTypes)[number];

export const uiLanguages: UiLanguage[] = ['BROWSER', 'EN', 'FR', 'JA', 'ES', 'KO', 'ZH_HANS', 'ZH_HANT'];
export const themeModes: ThemeMode[] = ['LIGHT', 'DARK', 'SYSTEM'];

// Replies show a stored GitHub token as this; sent back, it keeps the token.
export const secretPlaceholder = '********';

export interface Settings {
  config_version: string;
  theme: ThemeMode;
  executor_profile: ExecutorProfileId & { mode?: string | null; model_id?: string | null };
  disclaimer_acknowledged: boolean;
  onboarding_acknowledged: boolean;
  notifications: { sound_enabled: boolean; push_enabled: boolean; sound_file: SoundFile };
  editor: {
    editor_type: EditorType;
    custom_command: string | null;
    remote_ssh_host: string | null;
    remote_ssh_user: string | null;
  };
  github: {
    pat: string | null;
    oauth_token: string | null;
    username: string | null;
    primary_email: string | null;
    default_pr_base: string | null;
  };
  analytics_enabled: boolean;
  workspace_dir: string | null;
  last_app_version: string | null;
  show_release_notes: boolean;
  language: UiLanguage;
  git_branch_prefix: string;
  showcases: { seen_features: string[] };
  pr_auto_description_enabled: boolean;
  pr_auto_description_prompt: string | null;
  beta_workspaces: boolean;
  beta_workspaces_invitation_sent: boolean;
  commit_reminder_enabled: boolean;
  commit_reminder_prompt: string | null;
  send_message_shortcut: 'ModifierEnter' | 'Enter';
  commit_language: UiLanguage | null;
  detected_browser_locale: string | null;
  channels: { enabled: boolean; p2p: { enabled: boolean; relay_url: string | null; mdns_enabled: boolean } };
}

export interface SystemInfoFull {
  config: Settings;
  analytics_user_id: string;
  login_status: { status: 'loggedout' } | { status: 'loggedin'; profile?: unknown };
  executors: Record<string, Record<string, unknown>>;
  environment: { os_type: string; os_version: string; os_architecture: string; bitness: string };
  capabilities: Record<string, string[]>;
}

export type Availability =
  | { type: 'LOGIN_DETECTED'; last_auth_timestamp: number }
  | { type: 'INSTALLATION_FOUND' }
  | { type: 'NOT_FOUND' };

export interface McpConfig {
  servers: Record<string, unknown>;
  servers_path: string[];
  template: unknown;
  preconfigured: Record<string, unknown>;
  is_toml_config: boolean;
}

export interface ModelInfo {
  model_id: string;
  display_name: string;
  is_default: boolean;
  is_builtin: boolean;
}

export type NetworkRegion = 'CHINA' | 'OVERSEAS' | 'UNKNOWN';
export type SetupAction = 'INSTALL_NODE' | 'CONFIGURE_NPM_MIRROR';

export interface EnvironmentCheck {
  node:
    | { status: 'FOUND'; version: string; path: string }
    | { status: 'NOT_FOUND' }
    | { status: 'VERSION_TOO_OLD'; version: string; minimum: string };
  git: { status: 'FOUND'; version: string } | { status: 'NOT_FOUND' };
  npm_registry:
    | { status: 'OFFICIAL'; url: string }
    | { status: 'MIRROR'; url: string; name: string }
    | { status: 'NOT_APPLICABLE' };
  network_region: NetworkRegion;
  required_actions: SetupAction[];
}

export interface InstallProgress {
  action: string;
  percent: number;
  message: string;
  done: boolean;
  error: string | null;
}

export interface AgentRecommendation {
  agent: AgentName;
  recommended: boolean;
  reason_key: string;
  china_compatible: boolean;
}

export interface BackupInfo {
  filename: string;
  size_bytes: number;
  created_at_secs: number;
  version: string;
}

export interface ServerLogFile {
  filename: string;
  date: string;
  size_bytes: number;
  modified_at_secs: number;
}

export interface CrashReport {
  platform: string;
  error_type: string;
  error_message: string;
  stack_trace?: string | null;
  app_version?: string | null;
  os_info?: string | null;
}

export type SecurityVerdict = { decision: 'allow' } | { decision: 'block' | 'requires_approval'; reason: string };

const enc = encodeURIComponent;

// A request whose body is sent as it is, not as JSON: the profiles document
// travels as its own text.
async function sendText<T>(method: 'PUT', path: string, text: string): Promise<T> {
  let res: Response;
  try {
    res = await fetch(path, {
      method,
      credentials: 'same-origin',
      headers: { Accept: 'application/json', 'Content-Type': 'text/plain; charset=utf-8' },
      body: text,
    });
  } catch {
    throw new ApiError('offline', 0);
  }
  return readEnvelope<T>(res);
}

// The events of a server-sent-events reply to a POST, as they arrive.
export async function* postEvents(
  path: string,
  body: unknown,
  signal?: AbortSignal,
): AsyncGenerator<{ event: string; data: string }> {
  const res = await fetch(path, {
    method: 'POST',
    credentials: 'same-origin',
    headers: { Accept: 'text/event-stream', 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal,
  });
  if (!res.ok || !res.body) {
    const text = await res.text();
    throw new ApiError(text.trim() || `HTTP ${res.status}`, res.status);
  }
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += value.replace(/\r\n/g, '\n');
    let end: number;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let event = 'message';
      const data: string[] = [];
      for (const line of block.split('\n')) {
        if (line.startsWith('event:')) event = line.slice(6).trim();
        else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
      }
      if (data.length > 0 || event !== 'message') yield { event, data: data.join('\n') };
    }
  }
}

export const settingsApi = {
  saveConfig: (config: Settings) => request<Settings>('PUT', '/api/config', config),
  soundUrl: (sound: SoundFile) => `/api/sounds/${sound}`,

  profiles: () => request<{ content: string; path: string }>('GET', '/api/profiles'),
  saveProfiles: (text: string) => sendText<string>('PUT', '/api/profiles', text),
  mcpServers: (agent: string) =>
    request<{ mcp_config: McpConfig; config_path: string }>('GET', `/api/mcp-config${query({ executor: agent })}`),
  saveMcpServers: (agent: string, servers: Record<string, unknown>) =>
    request<string>('POST', `/api/mcp-config${query({ executor: agent })}`, { servers }),
  availableAgents: () =>
    request<{ executor: AgentName; availability: Availability }[]>('GET', '/api/agents/available'),
  agentAvailability: (agent: string) =>
    request<Availability>('GET', `/api/agents/check-availability${query({ executor: agent })}`),
  editorAvailability: (editor: EditorType) =>
    request<{ available: boolean }>('GET', `/api/editors/check-availability${query({ editor_type: editor })}`),
  models: (agent: string) => request<ModelInfo[]>('GET', `/api/models${query({ executor: agent })}`),
  addModel: (agent: string, modelId: string, displayName: string) =>
    request<ModelInfo>('POST', '/api/models', { executor: agent, model_id: modelId, display_name: displayName }),
  deleteModel: (agent: string, modelId: string) =>
    request<null>('DELETE', `/api/models${query({ executor: agent, model_id: modelId })}`),

  theme: () => request<ThemeCustomizationFile>('GET', '/api/theme'),
  saveTheme: (file: ThemeCustomizationFile) => request<ThemeCustomizationFile>('PUT', '/api/theme', file),
  activateTheme: (id: string | null) => request<null>('PUT', '/api/theme/active', { active_theme_id: id }),
  deleteTheme: (id: string) => request<null>('DELETE', `/api/theme/${enc(id)}`),
  uploadThemeAsset: (file: File) => {
    const form = new FormData();
    form.append('file', file);
    return request<{ filename: string }>('POST', '/api/theme/assets', form);
  },
  themeAssetUrl: (name: string) => `/api/theme/assets/${enc(name)}`,

  environmentCheck: () => request<EnvironmentCheck>('GET', '/api/setup/environment-check'),
  install: (actions: SetupAction[], region: NetworkRegion, signal?: AbortSignal) =>
    postEvents('/api/setup/install', { actions, network_region: region }, signal),
  agentRecommendations: (region: NetworkRegion) =>
    request<AgentRecommendation[]>('GET', `/api/setup/agent-recommendations${query({ network_region: region })}`),

  backups: () => request<BackupInfo[]>('GET', '/api/backup/list'),
  createBackup: () => request<BackupInfo>('POST', '/api/backup/create'),
  restoreBackup: (name: string) => request<string>('POST', `/api/backup/restore/${enc(name)}`),
  deleteBackup: (name: string) => request<string>('DELETE', `/api/backup/${enc(name)}`),

  serverLogs: () => request<ServerLogFile[]>('GET', '/api/server-logs'),
  serverLogUrl: (range: { date?: string; from_date?: string; to_date?: string }) =>
    `/api/server-logs/download${query(range)}`,

  crashReport: (report: CrashReport) => request<{ ok: boolean }>('POST', '/api/crash-report', report),
  evaluateCommand: (command: string, workingDir: string) =>
    request<SecurityVerdict>('POST', '/api/security/evaluate-command', { command, working_dir: workingDir }),
  evaluatePath: (path: string, workingDir: string) =>
    request<SecurityVerdict>('POST', '/api/security/evaluate-path', { path, working_dir: workingDir }),
};
