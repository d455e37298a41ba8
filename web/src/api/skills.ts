// Skills and what extends Zelqo: the plugins the skill host loaded, each
// skill's configuration, accounts, storage and page, the providers, the
// per-directory consent for a workspace's plugins, skill search and
// creation, the marketplace, the MCP registry and publishing. Records typed
// by hand after the backend's. Tokens and keys are sent, never read back.
import { query, request } from './client';

export interface PluginDiagnostic {
  level: string;
  plugin_id?: string;
  source?: string;
  message: string;
}

export interface PluginRecord {
  id: string;
  name: string;
  version?: string;
  description?: string;
  kind?: string;
  runtime?: string;
  enabled: boolean;
  status: string;
  error?: string;
  tool_names?: string[];
  hook_names?: string[];
  has_ui?: boolean;
  ui_entry?: string;
  accounts_enabled?: boolean;
  provider_ids?: string[];
  origin?: string | null;
  capabilities?: string[];
  config_schema?: boolean;
  enable_requirements?: unknown[];
}

export interface PluginRegistry {
  plugins: PluginRecord[];
  diagnostics: PluginDiagnostic[];
}

export interface SkillConfig {
  skill_id: string;
  config_json: string;
  enabled: boolean;
  skill_type: string;
  agent_profiles: string | null;
  created_at: string;
  updated_at: string;
}

export interface SkillDataSummary {
  has_data: boolean;
  storage_key_count: number;
  has_personalizations: boolean;
  has_database: boolean;
  has_custom_config: boolean;
}

export const personalizationKeys = [
  'theme_override',
  'field_config',
  'layout_config',
  'component_overrides',
  'custom_css',
  'js_hooks',
  'slot_content',
] as const;
export type Personalization = Partial<Record<(typeof personalizationKeys)[number], string | null>>;

export interface SkillAccount {
  account_id: string;
  skill_id: string;
  display_name: string;
  tags: string;
  memo: string;
  metadata: string;
  has_token: boolean;
  is_default: boolean;
  enabled: boolean;
  sort_order: number;
}

export interface AccountForm {
  account_id: string;
  display_name?: string;
  memo?: string;
  token?: string; // "" removes the stored token; absent keeps it
  is_default?: boolean;
}

export interface ProviderConfig {
  provider_id: string;
  display_name: string;
  capability: string;
  has_api_key: boolean;
  enabled: boolean;
  quality_score: number;
  cost_score: number;
}

export interface ProviderForm {
  provider_id: string;
  display_name: string;
  capability: string;
  api_key?: string;
  enabled?: boolean;
}

export interface WorkspaceConsent {
  workspace_dir: string;
  allowed: boolean;
  [key: string]: unknown;
}

export interface SkillSearchResult {
  source: string;
  skill_id: string;
  name: string;
  description: string | null;
  installed: boolean;
  enabled: boolean;
  has_ui: boolean;
  tools: string[];
  package_id: string | null;
  source_registry: string | null;
  recommended: boolean | null;
}

export interface CreateSkillForm {
  skill_id: string;
  name: string;
  description?: string;
  runtime: string;
  scope: string;
  tools: { name: string; description: string; implementation?: string }[];
  dependencies: string[];
}

export interface CatalogEntry {
  package_id: string;
  name: string;
  description: string;
  version: string;
  author: string;
  category: string | null;
  repository_url: string;
  star_count: number;
  download_count: number;
}

export interface InstalledPackage {
  package_id: string;
  installed_version: string;
  installed_at: string;
  xpkg_path: string;
  source_url: string;
  auto_update: boolean;
}

export interface PackageUpdate {
  package_id: string;
  installed_version: string;
  latest_version: string;
}

export interface SyncResult {
  synced_count: number;
  was_modified: boolean;
}

export interface McpServer {
  server_id: string;
  name: string;
  description: string;
  repository_url: string;
  category: string | null;
  author: string;
  install_command: string;
  requires_credential: boolean;
  star_count: number;
}

export interface McpInstalled {
  server_id: string;
  display_name: string;
  installed_at: string;
  has_credential: boolean;
  enabled: boolean;
  total_calls: number;
  success_calls: number;
  avg_latency_ms: number;
  last_error: string | null;
  last_used_at: string | null;
  quality_score: number;
}

export interface Publication {
  id: string;
  skill_id: string;
  status: string;
  description: string;
  category: string | null;
  tags: string; // JSON array text
  open_source: boolean;
  repo_url: string | null;
}

export interface PublicationForm {
  description: string;
  category: string | null;
  tags: string[];
  open_source: boolean;
}

const skill = (id: string) => `/api/skills/${encodeURIComponent(id)}`;
const pkg = (id: string) => `/api/marketplace/${encodeURIComponent(id)}`;
const server = (id: string) => `/api/mcp/${encodeURIComponent(id)}`;

export const skillsApi = {
  plugins: () => request<PluginRegistry>('GET', '/api/skills/plugins'),
  reload: (workspaceDir?: string) => request<unknown>('POST', '/api/skills/reload', { workspace_dir: workspaceDir ?? null }),
  configs: () => request<SkillConfig[]>('GET', '/api/skills'),
  config: (id: string) => request<SkillConfig | null>('GET', skill(id)),
  saveConfig: (id: string, configJson: string) => request<SkillConfig>('PUT', skill(id), { config_json: configJson }),
  deleteConfig: (id: string) => request<unknown>('DELETE', skill(id)),
  enable: (id: string) => request<unknown>('POST', `${skill(id)}/enable`),
  disable: (id: string) => request<unknown>('POST', `${skill(id)}/disable`),
  files: (id: string) => request<{ path: string; content: string }[]>('GET', `${skill(id)}/files`),
  dataSummary: (id: string) => request<SkillDataSummary>('GET', `${skill(id)}/data-summary`),
  personalization: (id: string) => request<Personalization | null>('GET', `${skill(id)}/personalization`),
  savePersonalization: (id: string, texts: Personalization) => request<unknown>('PUT', `${skill(id)}/personalization`, texts),
  deletePersonalization: (id: string) => request<unknown>('DELETE', `${skill(id)}/personalization`),
  uiAddress: (id: string, entry = 'index.html') => `${skill(id)}/ui/${entry.replace(/^\/+/, '')}`,
  iconAddress: (id: string) => `${skill(id)}/icon`,

  accounts: (id: string) => request<SkillAccount[]>('GET', `${skill(id)}/accounts`),
  saveAccount: (id: string, form: AccountForm) => request<SkillAccount>('POST', `${skill(id)}/accounts`, form),
  deleteAccount: (id: string, accountId: string) =>
    request<unknown>('DELETE', `${skill(id)}/accounts/${encodeURIComponent(accountId)}`),
  setDefaultAccount: (id: string, accountId: string) =>
    request<unknown>('POST', `${skill(id)}/accounts/${encodeURIComponent(accountId)}/set-default`),

  storageKeys: (id: string) => request<string[]>('GET', `${skill(id)}/storage`),
  storageValue: (id: string, key: string) => request<string | null>('GET', `${skill(id)}/storage/${encodeURIComponent(key)}`),
  setStorageValue: (id: string, key: string, value: string) =>
    request<unknown>('PUT', `${skill(id)}/storage/${encodeURIComponent(key)}`, { value }),
  deleteStorageValue: (id: string, key: string) => request<unknown>('DELETE', `${skill(id)}/storage/${encodeURIComponent(key)}`),

  providers: () => request<ProviderConfig[]>('GET', '/api/skills/providers'),
  capabilities: () => request<Record<string, { available: boolean; provider: string | null }>>('GET', '/api/skills/providers/capabilities'),
  saveProvider: (form: ProviderForm) => request<ProviderConfig>('POST', '/api/skills/providers', form),
  deleteProvider: (id: string) => request<unknown>('DELETE', `/api/skills/providers/${encodeURIComponent(id)}`),

  consents: () => request<WorkspaceConsent[]>('GET', '/api/skills/workspace-consent'),
  setConsent: (workspaceDir: string, allowed: boolean) =>
    request<WorkspaceConsent>('PUT', '/api/skills/workspace-consent', { workspace_dir: workspaceDir, allowed }),

  search: (text: string) => request<SkillSearchResult[]>('POST', '/api/skills/search', { query: text, limit: 30 }),
  create: (form: CreateSkillForm) => request<Record<string, unknown>>('POST', '/api/skills/create', form),

  catalog: (q?: string, category?: string) =>
    request<CatalogEntry[]>('GET', `/api/marketplace/search${query({ query: q || undefined, category: category || undefined, limit: 100 })}`),
  syncCatalog: (catalogUrl?: string) =>
    request<SyncResult>('POST', '/api/marketplace/sync', { catalog_url: catalogUrl ? catalogUrl : null }),
  installedPackages: () => request<InstalledPackage[]>('GET', '/api/marketplace/installed'),
  checkUpdates: () => request<PackageUpdate[]>('POST', '/api/marketplace/check-updates'),
  installPackage: (id: string) => request<unknown>('POST', `${pkg(id)}/install`),
  updatePackage: (id: string) => request<unknown>('POST', `${pkg(id)}/update`),
  uninstallPackage: (id: string, deleteData: boolean) => request<unknown>('POST', `${pkg(id)}/uninstall`, { delete_data: deleteData }),
  setAutoUpdate: (id: string, autoUpdate: boolean) => request<unknown>('PUT', `${pkg(id)}/auto-update`, { auto_update: autoUpdate }),

  mcpRegistry: (q?: string) => request<McpServer[]>('GET', `/api/mcp/registry/search${query({ query: q || undefined, limit: 100 })}`),
  syncMcpRegistry: (registryUrl?: string) =>
    request<SyncResult>('POST', '/api/mcp/registry/sync', { registry_url: registryUrl ? registryUrl : null }),
  mcpInstalled: () => request<McpInstalled[]>('GET', '/api/mcp/installed'),
  installMcp: (id: string, agent: string) => request<McpInstalled>('POST', `${server(id)}/install`, { agent }),
  uninstallMcp: (id: string) => request<unknown>('POST', `${server(id)}/uninstall`),
  setMcpCredential: (id: string, credential: string) => request<unknown>('PUT', `${server(id)}/credential`, { credential }),
  setMcpEnabled: (id: string, enabled: boolean) => request<unknown>('PUT', `${server(id)}/enabled`, { enabled }),

  publication: (skillId: string) => request<Publication | null>('GET', `/api/publishing/skill/${encodeURIComponent(skillId)}`),
  draftPublication: (skillId: string) => request<Publication>('POST', `/api/publishing/skill/${encodeURIComponent(skillId)}/draft`, {}),
  updatePublication: (id: string, form: PublicationForm) =>
    request<unknown>('PUT', `/api/publishing/${encodeURIComponent(id)}`, form),
  setPublicationRepo: (id: string, repoUrl: string) =>
    request<unknown>('POST', `/api/publishing/${encodeURIComponent(id)}/git-info`, { repo_url: repoUrl }),
  submitPublication: (id: string) => request<Publication>('POST', `/api/publishing/${encodeURIComponent(id)}/submit`),
  deletePublication: (id: string) => request<unknown>('DELETE', `/api/publishing/${encodeURIComponent(id)}`),
};
