// Signal monitors and their events, the scheduled job that scans each
// monitor, and the work-item integrations (Yunxiao DevOps): their
// configuration, the work items imported as tasks and their write-back.
// Records typed by hand after the backend's; an access token is sent,
// never read back.
import { query, request } from './client';

export interface SignalMonitor {
  id: string;
  project_id: string;
  monitor_type: string;
  name: string;
  config_json: string;
  cron_job_id: string | null;
  auto_plan: boolean;
  auto_execute: boolean;
  classification_rules_json: string;
  enabled: boolean;
  last_scan_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface MonitorForm {
  name: string;
  monitor_type: string;
  config_json: string;
  classification_rules_json: string;
  auto_plan: boolean;
  auto_execute: boolean;
  enabled: boolean;
}

export interface SignalEvent {
  id: string;
  monitor_id: string;
  event_type: string;
  source_ref: string;
  title: string;
  body: string | null;
  metadata_json: string;
  severity: string;
  status: string;
  plan_id: string | null;
  created_at: string;
}

export interface CronJob {
  id: string;
  name: string;
  schedule_kind: string;
  schedule_value: string;
  handler_kind: string;
  payload_json: string;
  enabled: boolean;
  last_run_at: string | null;
  next_run_at: string | null;
}

export interface CronRunLog {
  id: string;
  status: string;
  started_at: string;
  finished_at: string | null;
  result_json: string | null;
  error_message: string | null;
}

export interface CollabConfig {
  id: string;
  project_id: string | null;
  integration_type: string;
  organization_id: string;
  space_id: string;
  sprint_id: string | null;
  scan_enabled: boolean;
  scan_interval_secs: number;
  target_status: string;
  default_executor: string | null;
  writeback_enabled: boolean;
}

export interface CollabForm {
  organization_id: string;
  access_token?: string;
  space_id: string;
  sprint_id?: string | null;
  scan_interval_secs: number;
  target_status: string;
  writeback_enabled: boolean;
}

export interface Workitem {
  id: string;
  subject: string;
  description: string | null;
  status: string | null;
  already_imported: boolean;
}

export interface ScanResult {
  total_found: number;
  imported: number;
  skipped: number;
  errors: string[];
}

export const signalsApi = {
  monitors: (projectId: string) => request<SignalMonitor[]>('GET', `/api/signal-monitors${query({ project_id: projectId })}`),
  createMonitor: (projectId: string, form: MonitorForm) =>
    request<SignalMonitor>('POST', '/api/signal-monitors', { project_id: projectId, ...form }),
  updateMonitor: (id: string, form: Partial<MonitorForm> & { cron_job_id?: string }) =>
    request<SignalMonitor | null>('PUT', `/api/signal-monitors/${encodeURIComponent(id)}`, form),
  deleteMonitor: (id: string) => request<number>('DELETE', `/api/signal-monitors/${encodeURIComponent(id)}`),
  eventsWithStatus: (status: string) => request<SignalEvent[]>('GET', `/api/signal-events${query({ status })}`),
  events: (monitorId: string) => request<SignalEvent[]>('GET', `/api/signal-events${query({ monitor_id: monitorId })}`),
  updateEvent: (id: string, status: string) =>
    request<SignalEvent | null>('PUT', `/api/signal-events/${encodeURIComponent(id)}`, { status }),
  deleteEvent: (id: string) => request<number>('DELETE', `/api/signal-events/${encodeURIComponent(id)}`),

  cronJob: (id: string) => request<CronJob | null>('GET', `/api/cron/jobs/${encodeURIComponent(id)}`),
  createScanJob: (monitor: SignalMonitor, everySeconds: number) =>
    request<CronJob>('POST', '/api/cron/jobs', {
      name: `Signal scan: ${monitor.name}`,
      schedule_kind: 'every',
      schedule_value: String(everySeconds),
      handler_kind: 'signal_scanner',
      payload_json: JSON.stringify({ monitor_id: monitor.id }),
      enabled: true,
    }),
  updateScanJob: (id: string, everySeconds: number, enabled: boolean) =>
    request<CronJob>('PUT', `/api/cron/jobs/${encodeURIComponent(id)}`, {
      schedule_kind: 'every',
      schedule_value: String(everySeconds),
      enabled,
    }),
  deleteScanJob: (id: string) => request<unknown>('DELETE', `/api/cron/jobs/${encodeURIComponent(id)}`),
  runJob: (id: string) => request<string>('POST', `/api/cron/jobs/${encodeURIComponent(id)}/run`),
  jobLogs: (id: string) => request<CronRunLog[]>('GET', `/api/cron/jobs/${encodeURIComponent(id)}/logs`),

  collabConfigs: () => request<CollabConfig[]>('GET', '/api/collab/config'),
  projectCollabConfig: (projectId: string) => request<CollabConfig | null>('GET', `/api/collab/project/${projectId}/config`),
  createCollabConfig: (projectId: string | null, form: CollabForm) =>
    request<CollabConfig>('POST', '/api/collab/config', { project_id: projectId, integration_type: 'yunxiao', ...form }),
  updateCollabConfig: (id: string, form: Partial<CollabForm>) => request<CollabConfig>('PUT', `/api/collab/config/${id}`, form),
  deleteCollabConfig: (id: string) => request<unknown>('DELETE', `/api/collab/config/${id}`),
  setScanEnabled: (id: string, enabled: boolean) => request<unknown>('PUT', `/api/collab/config/${id}/scan-enabled`, enabled),
  workitems: (projectId: string, sprintId?: string) =>
    request<{ items: Workitem[]; total: number }>('GET', `/api/collab/project/${projectId}/workitems${query({ sprint_id: sprintId || undefined })}`),
  sprints: (projectId: string) =>
    request<{ sprint_id: string; name: string; status: string | null }[]>('GET', `/api/collab/project/${projectId}/sprints`),
  importWorkitems: (projectId: string, ids: string[]) =>
    request<ScanResult>('POST', '/api/collab/import', { project_id: projectId, workitem_ids: ids }),
  scanWorkitems: (projectId: string) => request<ScanResult>('POST', '/api/collab/scan', { project_id: projectId }),
  writeback: (taskId: string) => request<unknown>('POST', `/api/collab/writeback/${taskId}`),
  retryWritebacks: () => request<{ total: number; succeeded: number; failed: number }>('POST', '/api/collab/writeback/retry'),
};
