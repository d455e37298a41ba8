-- Full-scan sessions: one row per scan of a project's repositories (or of one
-- bare directory) into project memory, with its status, counters, error
-- messages (a JSON array of strings), last position and configuration.
CREATE TABLE scan_sessions (
    id                   TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    project_id           TEXT,
    workspace_dir        TEXT NOT NULL,
    status               TEXT NOT NULL DEFAULT 'pending',
    total_files          INTEGER NOT NULL DEFAULT 0,
    processed_files      INTEGER NOT NULL DEFAULT 0,
    total_chunks         INTEGER NOT NULL DEFAULT 0,
    embeddings_generated INTEGER NOT NULL DEFAULT 0,
    errors               TEXT NOT NULL DEFAULT '[]',
    last_processed_path  TEXT,
    config_json          TEXT NOT NULL DEFAULT '{}',
    started_at           TEXT,
    completed_at         TEXT,
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    summaries_generated  INTEGER NOT NULL DEFAULT 0,
    total_modules        INTEGER NOT NULL DEFAULT 0,
    processed_modules    INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_scan_sessions_project ON scan_sessions (project_id);
CREATE INDEX idx_scan_sessions_status ON scan_sessions (status);
