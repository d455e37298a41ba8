-- Signal monitors: the outside sources watched for a project, and the events
-- found in them. Project and scheduled-job ids are kept as plain text with no
-- key (project ids are blobs elsewhere); an event goes with its monitor and
-- loses its plan link when the plan goes. Ids are 32 lower-case hex
-- characters; times are UTC text with milliseconds.

CREATE TABLE IF NOT EXISTS signal_monitors (
    id                        TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    project_id                TEXT NOT NULL,
    monitor_type              TEXT NOT NULL,
    name                      TEXT NOT NULL,
    config_json               TEXT NOT NULL DEFAULT '{}',
    cron_job_id               TEXT,
    auto_plan                 BOOLEAN NOT NULL DEFAULT FALSE,
    auto_execute              BOOLEAN NOT NULL DEFAULT FALSE,
    classification_rules_json TEXT NOT NULL DEFAULT '{}',
    enabled                   BOOLEAN NOT NULL DEFAULT TRUE,
    last_scan_at              TEXT,
    created_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_signal_monitors_project ON signal_monitors(project_id);
CREATE INDEX IF NOT EXISTS idx_signal_monitors_enabled ON signal_monitors(enabled);
CREATE INDEX IF NOT EXISTS idx_signal_monitors_cron ON signal_monitors(cron_job_id);

CREATE TABLE IF NOT EXISTS signal_events (
    id            TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    monitor_id    TEXT NOT NULL REFERENCES signal_monitors(id) ON DELETE CASCADE,
    event_type    TEXT NOT NULL,
    source_ref    TEXT NOT NULL,
    title         TEXT NOT NULL,
    body          TEXT,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    severity      TEXT NOT NULL DEFAULT 'info' CHECK (severity IN ('info', 'low', 'medium', 'high', 'critical')),
    status        TEXT NOT NULL DEFAULT 'new'
                  CHECK (status IN ('new', 'triaged', 'planned', 'executing', 'resolved', 'ignored')),
    plan_id       TEXT REFERENCES execution_plans(id) ON DELETE SET NULL,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_signal_events_monitor ON signal_events(monitor_id);
CREATE INDEX IF NOT EXISTS idx_signal_events_status ON signal_events(status);
CREATE INDEX IF NOT EXISTS idx_signal_events_plan ON signal_events(plan_id);
