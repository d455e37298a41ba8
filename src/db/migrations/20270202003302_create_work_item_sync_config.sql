-- Work-item integration configurations: how a project (or, with no project,
-- every project of one integration type) reaches a space of an outside
-- work-item service. The access token is stored encrypted by the record
-- layer. Project ids are 16-byte blobs with no key behind them: a project's
-- deletion leaves its configuration. Times are UTC text with milliseconds.

CREATE TABLE IF NOT EXISTS yunxiao_monitor_configs (
    id                 BLOB PRIMARY KEY,
    project_id         BLOB UNIQUE,
    integration_type   TEXT NOT NULL DEFAULT 'yunxiao',
    organization_id    TEXT NOT NULL,
    access_token       TEXT NOT NULL,
    space_id           TEXT NOT NULL,
    sprint_id          TEXT,
    scan_enabled       INTEGER NOT NULL DEFAULT 0,
    scan_interval_secs INTEGER NOT NULL DEFAULT 300,
    target_status      TEXT NOT NULL DEFAULT 'AI编码',
    default_executor   TEXT,
    writeback_enabled  INTEGER NOT NULL DEFAULT 1,
    created_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_yunxiao_monitor_configs_project_id ON yunxiao_monitor_configs(project_id)
    WHERE project_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_yunxiao_monitor_configs_scan_enabled ON yunxiao_monitor_configs(scan_enabled)
    WHERE scan_enabled = 1;
