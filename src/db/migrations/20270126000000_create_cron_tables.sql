-- Scheduled jobs and the history of their runs. Ids are 32 lower-case hex
-- digits made by the database; seeded jobs carry fixed ids.
CREATE TABLE cron_jobs (
    id             TEXT PRIMARY KEY NOT NULL DEFAULT (lower(hex(randomblob(16)))),
    name           TEXT NOT NULL,
    description    TEXT NOT NULL DEFAULT '',
    schedule_kind  TEXT NOT NULL CHECK (schedule_kind IN ('at', 'every', 'cron')),
    schedule_value TEXT NOT NULL,
    handler_kind   TEXT NOT NULL,
    payload_json   TEXT NOT NULL DEFAULT '{}',
    enabled        INTEGER NOT NULL DEFAULT 1,
    last_run_at    TEXT,
    next_run_at    TEXT,
    run_count      INTEGER NOT NULL DEFAULT 0,
    max_retries    INTEGER NOT NULL DEFAULT 0,
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_cron_jobs_next_run ON cron_jobs (enabled, next_run_at);
CREATE INDEX idx_cron_jobs_handler ON cron_jobs (handler_kind);

CREATE TABLE cron_run_logs (
    id            TEXT PRIMARY KEY NOT NULL DEFAULT (lower(hex(randomblob(16)))),
    job_id        TEXT NOT NULL REFERENCES cron_jobs (id) ON DELETE CASCADE,
    started_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    finished_at   TEXT,
    status        TEXT NOT NULL DEFAULT 'running' CHECK (status IN ('running', 'ok', 'error', 'timeout')),
    result_json   TEXT,
    error_message TEXT,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_cron_run_logs_job ON cron_run_logs (job_id, created_at DESC);

-- The jobs every installation has, due at once. OR IGNORE: a user's edit of
-- a seeded job is never undone.
INSERT OR IGNORE INTO cron_jobs
    (id, name, description, schedule_kind, schedule_value, handler_kind, payload_json, enabled, next_run_at)
VALUES
    ('task-scheduler-default', 'Task Scheduler', 'Auto-starts tasks whose planned_time has arrived',
     'every', '20', 'task_scheduler', '{}', 1, datetime('now')),
    ('usage-probe-default', 'Usage Probe', 'Periodically probe AI provider APIs for real-time usage data',
     'every', '300', 'usage_probe', '{}', 1, datetime('now'));
