// The project memory and the code index: memory entries, the memory mode and
// vector readiness, full scans, hot zones, research plans, the PageIndex and
// the knowledge-graph summaries. Records typed by hand after the backend's.
import { query, request } from './client';
import type { Repo } from './records';

export interface MemoryEntry {
  id: string;
  text: string;
  importance: number;
  category: string;
  created_at: string;
  scope: string;
  project_id: number[] | null; // the id's 16 bytes, as the API writes it
  title: string;
  source: string;
  memory_type: string;
  confidence: number;
  access_count: number;
  updated_at: string;
  expired: number;
  version: number;
}

export interface MemorySearchHit {
  id: string;
  title: string;
  text: string;
  scope: string;
  category: string;
  memory_type: string;
  score: number | null;
  source: 'vector' | 'fts';
  updated_at: string;
}

export interface ChunkHit {
  id: string;
  path: string;
  source: string;
  start_line: number;
  end_line: number;
  text: string;
  score: number;
  summary: string | null;
}

export interface MemoryModeStatus {
  mode: 'file' | 'vector';
  active_plugin_id: string;
  selected_provider_id: string | null;
  text_ready: boolean;
  vector_ready: boolean;
  total_entries: number;
  entries_with_embeddings: number;
  total_chunks: number;
  chunks_with_embeddings: number;
  readiness_failures: string[];
}

export interface ReadinessReply {
  ok: boolean;
  provider_id: string | null;
  checks: { key: string; ok: boolean; detail: string }[];
  failures: string[];
}

export interface ScanSession {
  id: string;
  project_id: string | null;
  workspace_dir: string;
  status: string;
  total_files: number;
  processed_files: number;
  created_at: string;
}

export interface ScanProgress {
  session_id: string;
  status: string;
  total_files: number;
  processed_files: number;
  total_chunks: number;
  embeddings_generated: number;
  summaries_generated: number;
  total_modules: number;
  processed_modules: number;
  current_file: string | null;
  progress_percent: number;
  errors_count: number;
}

export interface HotZone {
  file_path: string;
  access_count: number;
  modify_count: number;
  heat_score: number;
  scan_source: string;
  indexed_at: string | null;
  last_accessed_at: string;
}

export interface CoverageStats {
  total_hot_files: number;
  indexed_files: number;
  coverage_percent: number;
  total_code_chunks: number;
  total_markdown_chunks: number;
}

export interface ResearchPlanHit {
  id: string;
  title: string;
  text: string;
  file_path: string;
  similarity: number;
  score: number | null;
  updated_at: string;
  scope: string;
}

export interface Staleness {
  stale_ratio: number;
  status: string;
  stale_files: string[];
  fresh_files: string[];
  missing_files: string[];
}

export interface EntryForm {
  text: string;
  title?: string;
  category?: string;
  importance?: number;
}

// A project id as the memory routes store it: the UUID's 16 byte values.
export function projectBytes(id: string): number[] {
  const hex = id.replace(/-/g, '');
  return Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16));
}

export interface PageIndexProgress {
  status: 'building' | 'completed' | 'failed' | string;
  message: string;
  progress_pct: number | null;
  error: string | null;
}

export interface RelevantNode {
  node_id: string;
  title: string;
  summary: string;
  file_path?: string;
  start_line: number;
  end_line: number;
}

export interface PageIndexSearchResult {
  query: string;
  thinking: string;
  results: { module: string; thinking: string; relevant_nodes: RelevantNode[] }[];
}

export interface KgStatus {
  file_summaries_count: number;
  module_summaries_count: number;
  keywords_count: number;
  last_updated: string | null;
}

export interface KgModuleSummary {
  module_id: string;
  workspace_dir: string;
  summary: string;
  keywords: string;
  core_files: string;
  api_summary: string | null;
  dependency_summary: string | null;
  generated_at: string;
}

export interface KgFileSummary {
  file_path: string;
  summary: string;
  keywords: string;
  role: string;
  generated_at: string;
}

// What a knowledge-graph build asks its chat-completions service; the key
// goes with the one request and is kept nowhere.
export interface LlmConfig {
  provider: string;
  model: string;
  base_url: string;
  api_key: string;
  max_tokens: number;
  temperature: number;
}

export const knowledgeApi = {
  repos: () => request<Repo[]>('GET', '/api/repos'),
  memoryMode: () => request<MemoryModeStatus>('GET', '/api/memory/mode'),
  setMemoryMode: (mode: 'file' | 'vector', providerId?: string) =>
    request<MemoryModeStatus>('PUT', '/api/memory/mode', { mode, provider_id: providerId ?? null }),
  checkReadiness: (providerId: string) =>
    request<ReadinessReply>('POST', '/api/memory/mode/vector/readiness', { provider_id: providerId }),

  entries: (scope: string, projectId?: string, category?: string, q?: string) =>
    request<MemoryEntry[]>(
      'GET',
      `/api/memory/unified/entries${query({ scope, project_id: projectId, category: category || undefined, q: q || undefined, limit: 200 })}`,
    ),
  searchEntries: (text: string, scope?: string, projectId?: string) =>
    request<MemorySearchHit[]>('POST', '/api/memory/unified/entries/search', {
      query: text,
      scope: scope ?? null,
      project_id: projectId ?? null,
      limit: 50,
    }),
  createEntry: (form: EntryForm, scope: string, projectId?: string) =>
    request<MemoryEntry>('POST', '/api/memory/unified/entries', {
      ...form,
      scope,
      project_id: projectId ? projectBytes(projectId) : null,
      source: 'user',
    }),
  updateEntry: (id: string, form: EntryForm) => request<MemoryEntry>('PUT', `/api/memory/unified/entries/${id}`, form),
  deleteEntry: (id: string) => request<unknown>('DELETE', `/api/memory/unified/entries/${id}`),
  clearMemory: () =>
    request<{ chunks_deleted: number; entries_deleted: number; files_deleted: number }>('DELETE', '/api/memory/clear'),
  searchChunks: (text: string) =>
    request<ChunkHit[]>('GET', `/api/memory/search${query({ q: text, max_results: 30, min_score: 0 })}`),

  activeScan: (projectId?: string) =>
    request<ScanSession | null>('GET', `/api/memory/scan-sessions/active${query({ project_id: projectId })}`),
  startScan: (projectId: string | undefined, workspaceDir: string) =>
    request<ScanSession>('POST', '/api/memory/full-scan/start', { project_id: projectId ?? null, workspace_dir: workspaceDir }),
  scanProgress: (id: string) => request<ScanProgress>('GET', `/api/memory/full-scan/${id}/progress`),
  pauseScan: (id: string) => request<unknown>('POST', `/api/memory/full-scan/${id}/pause`),
  resumeScan: (id: string) => request<ScanSession>('POST', `/api/memory/full-scan/${id}/resume`),
  cancelScan: (id: string) => request<unknown>('POST', `/api/memory/full-scan/${id}/cancel`),

  hotZones: (projectId: string) => request<HotZone[]>('GET', `/api/memory/hot-zones${query({ project_id: projectId, limit: 50 })}`),
  coverage: (projectId: string) => request<CoverageStats>('GET', `/api/memory/hot-zones/coverage${query({ project_id: projectId })}`),
  recalculateHotZones: (projectId: string) =>
    request<number>('POST', `/api/memory/hot-zones/recalculate${query({ project_id: projectId })}`),
  incrementalIndex: (projectId: string) =>
    request<unknown>('POST', `/api/memory/hot-zones/incremental-index${query({ project_id: projectId })}`),

  searchPlans: (text: string, workspaceDir: string, projectId?: string) =>
    request<ResearchPlanHit[]>('POST', '/api/memory/research-plans/search', {
      query: text,
      workspace_dir: workspaceDir,
      project_id: projectId ?? null,
      limit: 20,
      min_similarity: 0,
      max_staleness: 1,
    }),
  planContent: (id: string) =>
    request<{ id: string; title: string; content: string }>('GET', `/api/memory/research-plans/${id}/content`),
  planStaleness: (id: string, workspaceDir: string) =>
    request<Staleness>('GET', `/api/memory/research-plans/${id}/staleness${query({ workspace_dir: workspaceDir })}`),

  buildPageIndex: (workspaceDir: string) =>
    request<{ status: string; changed_files_count: number }>('POST', '/api/memory/kg/pageindex/incremental', {
      workspace_dir: workspaceDir,
      changed_files: [],
    }),
  searchPageIndex: (workspaceDir: string, text: string) =>
    request<PageIndexSearchResult>('POST', '/api/memory/kg/pageindex/search', { workspace_dir: workspaceDir, query: text }),
  kgStatus: (workspaceDir: string) => request<KgStatus>('GET', `/api/memory/kg/status${query({ workspace_dir: workspaceDir })}`),
  kgModules: (workspaceDir: string) =>
    request<KgModuleSummary[]>('GET', `/api/memory/kg/modules${query({ workspace_dir: workspaceDir })}`),
  kgFiles: (workspaceDir: string) => request<KgFileSummary[]>('GET', `/api/memory/kg/files${query({ workspace_dir: workspaceDir })}`),
  kgSearch: (workspaceDir: string, q: string) =>
    request<Record<string, unknown>>('GET', `/api/memory/kg/search${query({ workspace_dir: workspaceDir, q })}`),
  kgBuild: (workspaceDir: string, llm: LlmConfig) =>
    request<Record<string, unknown>>('POST', '/api/memory/kg/build', { workspace_dir: workspaceDir, llm_config: llm }),
  kgClear: (workspaceDir: string) => request<Record<string, unknown>>('DELETE', `/api/memory/kg/clear${query({ workspace_dir: workspaceDir })}`),
};
