// Scheduling and execution plans: cron jobs with their run logs, plans with
// their nodes and edges, their Mermaid text, and the SDD-tree import.
// Records typed by hand, only the fields these screens read or send.
import { query, request } from './client';

export interface CronJob {
  id: string;
  name: string;
  description: string;
  schedule_kind: 'at' | 'every' | 'cron';
  schedule_value: string;
  handler_kind: string;
  payload_json: string;
  enabled: boolean;
  last_run_at: string | null;
  next_run_at: string | null;
  run_count: number;
  max_retries: number;
  created_at: string;
  updated_at: string;
}

export interface CronJobForm {
  name: string;
  description?: string;
  schedule_kind: CronJob['schedule_kind'];
  schedule_value: string;
  handler_kind: string;
  payload_json?: string;
  enabled?: boolean;
  max_retries?: number;
  next_run_at?: string;
}

export interface CronRunLog {
  id: string;
  job_id: string;
  started_at: string;
  finished_at: string | null;
  status: 'running' | 'ok' | 'error' | 'timeout';
  result_json: string | null;
  error_message: string | null;
  created_at: string;
}

export const planPhases = ['specify', 'plan', 'tasks', 'confirmed', 'executing', 'completed', 'cancelled'] as const;
export type PlanPhase = (typeof planPhases)[number];
export const nodeTypes = ['spec', 'group', 'task', 'milestone'] as const;
export const nodeStatuses = ['pending', 'in_progress', 'completed', 'skipped', 'failed'] as const;
export const edgeTypes = ['blocks', 'requires', 'related'] as const;

export interface ExecutionPlan {
  id: string;
  project_id: string;
  title: string;
  description: string;
  phase: PlanPhase;
  project_type: 'general' | 'coding';
  run_mode: 'collaborative' | 'autonomous';
  source_prompt: string | null;
  trigger_type: string | null;
  created_at: string;
  updated_at: string;
}

export interface PlanNode {
  id: string;
  plan_id: string;
  parent_id: string | null;
  title: string;
  description: string;
  node_type: (typeof nodeTypes)[number];
  status: (typeof nodeStatuses)[number];
  priority: number;
  estimated_minutes: number | null;
  assigned_assistant_id: string | null;
  task_id: string | null;
  sort_order: number;
  created_at: string;
}

export interface PlanEdge {
  id: string;
  plan_id: string;
  from_node_id: string;
  to_node_id: string;
  dependency_type: (typeof edgeTypes)[number];
}

export type FullPlan = ExecutionPlan & { nodes: PlanNode[]; edges: PlanEdge[] };

export interface PlanForm {
  project_id: string;
  title: string;
  description?: string;
  project_type?: ExecutionPlan['project_type'];
  run_mode?: ExecutionPlan['run_mode'];
}

export interface NodeForm {
  title: string;
  description?: string;
  node_type?: PlanNode['node_type'];
  status?: PlanNode['status'];
  parent_id?: string | null;
  assigned_assistant_id?: string | null;
}

// The plan scheduler's job, as the assistant's start-plan tool makes it, but
// due at once: a job made without a due time is never due.
export const planSchedulerKind = 'plan_scheduler';
export function planSchedulerJob(planId: string, everySeconds: number, now: Date): CronJobForm {
  return {
    name: `Plan Scheduler: ${planId}`,
    description: 'Automated plan node scheduling',
    schedule_kind: 'every',
    schedule_value: String(everySeconds),
    handler_kind: planSchedulerKind,
    payload_json: JSON.stringify({ plan_id: planId }),
    enabled: true,
    max_retries: 0,
    next_run_at: now.toISOString(),
  };
}

// Whether a job is the scheduler of the plan: its payload names the plan.
export function schedulesPlan(job: CronJob, planId: string): boolean {
  if (job.handler_kind !== planSchedulerKind) return false;
  try {
    return (JSON.parse(job.payload_json) as { plan_id?: unknown }).plan_id === planId;
  } catch {
    return false;
  }
}

export const planningApi = {
  jobs: () => request<CronJob[]>('GET', '/api/cron/jobs'),
  createJob: (body: CronJobForm) => request<CronJob>('POST', '/api/cron/jobs', body),
  updateJob: (id: string, body: Partial<CronJobForm>) => request<CronJob | null>('PUT', `/api/cron/jobs/${id}`, body),
  removeJob: (id: string) => request<number>('DELETE', `/api/cron/jobs/${id}`),
  runJob: (id: string) => request<string>('POST', `/api/cron/jobs/${id}/run`),
  jobLogs: (id: string) => request<CronRunLog[]>('GET', `/api/cron/jobs/${id}/logs`),

  plans: (projectId?: string) => request<ExecutionPlan[]>('GET', `/api/execution-plans${query({ project_id: projectId })}`),
  plan: (id: string) => request<FullPlan>('GET', `/api/execution-plans/${id}`),
  createPlan: (body: PlanForm) => request<ExecutionPlan>('POST', '/api/execution-plans', body),
  importSdd: (projectId: string, tree: unknown) =>
    request<FullPlan>('POST', '/api/execution-plans/from-sdd-tree', { project_id: projectId, tree_json: tree }),
  updatePlan: (id: string, body: Partial<PlanForm>) => request<ExecutionPlan>('PUT', `/api/execution-plans/${id}`, body),
  removePlan: (id: string) => request<number>('DELETE', `/api/execution-plans/${id}`),
  advance: (id: string, phase: PlanPhase) => request<ExecutionPlan>('POST', `/api/execution-plans/${id}/advance`, { phase }),
  createNode: (id: string, body: NodeForm) => request<PlanNode>('POST', `/api/execution-plans/${id}/nodes`, body),
  updateNode: (id: string, nodeId: string, body: Partial<NodeForm>) =>
    request<PlanNode>('PUT', `/api/execution-plans/${id}/nodes/${nodeId}`, body),
  removeNode: (id: string, nodeId: string) => request<number>('DELETE', `/api/execution-plans/${id}/nodes/${nodeId}`),
  createEdge: (id: string, from: string, to: string, type: PlanEdge['dependency_type']) =>
    request<PlanEdge>('POST', `/api/execution-plans/${id}/edges`, {
      from_node_id: from,
      to_node_id: to,
      dependency_type: type,
    }),
  removeEdge: (id: string, edgeId: string) => request<number>('DELETE', `/api/execution-plans/${id}/edges/${edgeId}`),
  mermaid: (id: string, format: 'flowchart' | 'mindmap') =>
    request<string>('GET', `/api/execution-plans/${id}/mermaid${query({ format })}`),
};
