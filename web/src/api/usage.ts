// Token accounting, budgets, provider quotas and the AI interaction log.
// Records typed by hand, only the fields these screens read or send.
import { query, request } from './client';

export interface TokenRecord {
  id: string;
  execution_process_id: string | null;
  session_id: string | null;
  task_id: string | null;
  assistant_id: string | null;
  project_id: string | null;
  executor_type: string;
  executor_profile: string;
  model_name: string | null;
  input_tokens: number;
  output_tokens: number;
  thinking_tokens: number | null;
  cache_read_tokens: number | null;
  total_tokens: number;
  estimated_cost_usd: number | null;
  scenario: string;
  action_type: string;
  created_at: string;
}

export interface TokenStats {
  total_input_tokens: number;
  total_output_tokens: number;
  total_thinking_tokens: number;
  total_cache_read_tokens: number;
  total_tokens: number;
  total_estimated_cost_usd: number;
  record_count: number;
  avg_tokens_per_interaction: number;
}

export interface GroupedStat {
  group_key: string;
  total_input_tokens: number;
  total_output_tokens: number;
  total_thinking_tokens: number;
  total_tokens: number;
  total_estimated_cost_usd: number;
  record_count: number;
}

export type GroupBy = 'day' | 'task' | 'project' | 'executor';

export interface UsageFilter {
  project_id?: string;
  from_date?: string;
  to_date?: string;
}

export interface ModelPrice {
  id: string;
  provider_id: string;
  model_name: string;
  input_cost_per_1m: number;
  output_cost_per_1m: number;
  thinking_cost_per_1m: number | null;
  cache_read_cost_per_1m: number | null;
  cache_write_cost_per_1m: number | null;
  context_window: number;
  updated_at: string;
}

export type ModelPriceForm = Omit<ModelPrice, 'id' | 'updated_at'>;

export interface BudgetPolicy {
  id: string;
  name: string;
  scope: string;
  max_input_tokens: number | null;
  max_output_tokens: number | null;
  max_thinking_tokens: number | null;
  max_total_tokens: number | null;
  max_cost_per_task_usd: number | null;
  context_compaction_threshold: number | null;
  auto_compact_enabled: boolean;
  enabled: boolean;
  priority: number;
}

export type BudgetForm = Partial<Omit<BudgetPolicy, 'id'>> & { name: string };

export interface BudgetCheck {
  allowed: boolean;
  budget: {
    max_total_tokens: number | null;
    max_cost_per_task_usd: number;
    max_thinking_tokens: number;
    source_policies: string[];
  };
  deny_reason: string | null;
  task_accumulated_cost_usd: number;
  task_accumulated_tokens: number;
  should_compact: boolean;
  recommended_thinking_tokens: number;
}

export interface ComplexityStats {
  level: string;
  sample_count: number;
  avg_total_tokens: number;
  p50_total_tokens: number;
  p90_total_tokens: number;
  avg_cost_usd: number;
}

export interface WastePattern {
  pattern_type: string;
  description: string;
  affected_records: number;
  estimated_waste_usd: number;
  recommendation: string;
}

export interface Adjustment {
  scope: string;
  field: string;
  old_value: number;
  new_value: number;
  rationale: string;
}

export interface Analysis {
  period_start: string;
  period_end: string;
  total_records: number;
  total_cost_usd: number;
  complexity_stats: ComplexityStats[];
  waste_patterns: WastePattern[];
  proposed_adjustments: Adjustment[];
  thinking_efficiency: number;
}

export interface WeeklyReport {
  period_start: string;
  period_end: string;
  generated_at: string;
  total_interactions: number;
  total_tokens_used: number;
  total_cost_usd: number;
  avg_cost_per_interaction: number;
  cost_trend_vs_last_week: number;
  token_trend_vs_last_week: number;
  provider_breakdown: {
    provider_id: string;
    total_tokens: number;
    total_cost_usd: number;
    record_count: number;
    percentage_of_total: number;
  }[];
  daily_trend: { date: string; total_tokens: number; total_cost_usd: number; record_count: number }[];
  pattern_analysis: Analysis;
  recommendations: { priority: string; category: string; title: string; description: string; estimated_savings_usd: number }[];
  estimated_total_savings_usd: number;
}

export interface StrategySnapshot {
  id: string;
  snapshot_type: string;
  rationale: string;
  impact_summary: string | null;
  created_at: string;
}

export interface QuotaConfig {
  id: string;
  provider_id: string;
  plan_tier: string;
  daily_token_limit: number | null;
  monthly_token_limit: number | null;
  monthly_cost_limit_usd: number | null;
  rolling_window_hours: number | null;
  rolling_window_limit: number | null;
  priority: number;
  fallback_provider_id: string | null;
  reset_schedule: string;
  enabled: boolean;
  billing_type: string;
}

export type QuotaForm = Partial<Omit<QuotaConfig, 'id'>> & { provider_id: string; plan_tier: string };

export interface QuotaUtilization {
  provider_id: string;
  plan_tier: string;
  billing_type: string;
  daily_tokens_used: number;
  daily_token_limit: number | null;
  daily_utilization: number;
  monthly_tokens_used: number;
  monthly_token_limit: number | null;
  monthly_utilization: number;
  monthly_cost_used: number;
  monthly_cost_limit_usd: number | null;
  overall_utilization: number;
  has_capacity: boolean;
  data_source: string;
}

export interface PlanPreset {
  provider_id: string;
  plan_tier: string;
  display_name: string;
  price_usd_monthly: number | null;
  daily_token_limit: number | null;
  monthly_token_limit: number | null;
  monthly_cost_limit_usd: number | null;
  rolling_window_hours: number | null;
  rolling_window_limit: number | null;
  metering_description: string;
  supports_api_probe: boolean;
  billing_type: string;
}

export interface CliScan {
  provider_id: string;
  cli_name: string;
  installed: boolean;
  version: string | null;
  login_status: string;
  suggested_plan_tier: string | null;
}

export interface ProbeResult {
  provider_id: string;
  success: boolean;
  error: string | null;
  utilization_pct: number | null;
  reset_at: string | null;
  data_source: string;
}

export interface RoutingDecision {
  id: string;
  task_id: string | null;
  complexity_level: string;
  complexity_score: number;
  selected_provider_id: string;
  selected_model: string | null;
  fallback_used: boolean;
  fallback_reason: string | null;
  created_at: string;
}

export interface AiLog {
  id: string;
  session_id: string | null;
  execution_process_id: string | null;
  task_id: string | null;
  project_id: string | null;
  assistant_id: string | null;
  event_category: string;
  event_type: string;
  event_subtype: string | null;
  direction: string | null;
  status: string;
  duration_ms: number | null;
  input_data: string | null;
  output_data: string | null;
  metadata: string;
  error_message: string | null;
  trace_id: string | null;
  parent_event_id: string | null;
  created_at: string;
}

export interface AiLogFilter {
  task_id?: string;
  session_id?: string;
  project_id?: string;
  event_category?: string;
  event_type?: string;
  status?: string;
  from_date?: string;
  to_date?: string;
  limit?: number;
  offset?: number;
}

export interface ScenarioDetection {
  scenario: string;
  confidence: number;
  matched_signals: string[];
  multipliers: { thinking_multiplier: number; output_multiplier: number; recommended_model_tier: string };
}

export interface AiLogStats {
  total_count: number;
  hook_count: number;
  prompt_count: number;
  tool_call_count: number;
  skill_count: number;
  message_count: number;
  error_count: number;
  avg_duration_ms: number | null;
}

export const usageApi = {
  records: (filter: UsageFilter & { task_id?: string; limit?: number }) =>
    request<TokenRecord[]>('GET', `/api/tokens/records${query({ ...filter })}`),
  stats: (filter: UsageFilter) => request<TokenStats>('GET', `/api/tokens/stats${query({ ...filter })}`),
  grouped: (filter: UsageFilter, group_by: GroupBy, limit = 60) =>
    request<GroupedStat[]>('GET', `/api/tokens/stats/grouped${query({ ...filter, group_by, limit })}`),
  anomalies: (project_id?: string) => request<TokenRecord[]>('GET', `/api/tokens/anomalies${query({ project_id })}`),

  prices: () => request<ModelPrice[]>('GET', '/api/tokens/pricing'),
  createPrice: (body: ModelPriceForm) => request<ModelPrice>('POST', '/api/tokens/pricing', body),
  updatePrice: (id: string, body: Partial<ModelPriceForm>) => request<ModelPrice | null>('PUT', `/api/tokens/pricing/${id}`, body),
  removePrice: (id: string) => request<boolean>('DELETE', `/api/tokens/pricing/${id}`),

  budgets: () => request<BudgetPolicy[]>('GET', '/api/tokens/budgets'),
  createBudget: (body: BudgetForm) => request<BudgetPolicy>('POST', '/api/tokens/budgets', body),
  updateBudget: (id: string, body: Partial<BudgetForm>) => request<BudgetPolicy | null>('PUT', `/api/tokens/budgets/${id}`, body),
  removeBudget: (id: string) => request<boolean>('DELETE', `/api/tokens/budgets/${id}`),
  checkBudget: (task_id: string) => request<BudgetCheck>('POST', '/api/tokens/budget-check', { task_id }),
  detectScenario: (prompt: string) => request<ScenarioDetection>('POST', '/api/tokens/detect-scenario', { prompt }),

  snapshots: () => request<StrategySnapshot[]>('GET', '/api/tokens/snapshots'),
  analysis: (from_date: string, to_date: string) =>
    request<Analysis>('GET', `/api/tokens/analysis${query({ from_date, to_date })}`),
  weekly: (from_date: string, to_date: string) =>
    request<WeeklyReport>('GET', `/api/tokens/weekly-report${query({ from_date, to_date })}`),

  quotas: () => request<QuotaConfig[]>('GET', '/api/quotas'),
  createQuota: (body: QuotaForm) => request<QuotaConfig>('POST', '/api/quotas', body),
  updateQuota: (id: string, body: Partial<QuotaForm>) => request<QuotaConfig | null>('PUT', `/api/quotas/${id}`, body),
  removeQuota: (id: string) => request<unknown>('DELETE', `/api/quotas/${id}`),
  utilization: () => request<QuotaUtilization[]>('GET', '/api/quotas/utilization'),
  presets: () => request<PlanPreset[]>('GET', '/api/quotas/presets'),
  routing: () => request<RoutingDecision[]>('GET', '/api/quotas/routing-history'),
  scan: () => request<CliScan[]>('POST', '/api/quotas/scan'),
  probe: (provider_id?: string) => request<ProbeResult[]>('POST', '/api/quotas/probe-usage', { provider_id }),

  logs: (filter: AiLogFilter) => request<AiLog[]>('GET', `/api/ai-logs${query({ ...filter })}`),
  logStats: (task_id?: string) => request<AiLogStats>('GET', `/api/ai-logs/stats${query({ task_id })}`),
  // Entries stamped before the time ("YYYY-MM-DD HH:MM:SS", UTC) are deleted.
  cleanLogs: (before: string) => request<number>('DELETE', `/api/ai-logs/cleanup${query({ before })}`),
  trace: (traceId: string) => request<AiLog[]>('GET', `/api/ai-logs/trace/${encodeURIComponent(traceId)}`),
};
