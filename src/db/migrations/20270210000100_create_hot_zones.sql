-- Hot zone tracking for progressive code indexing: per project and file, the
-- agents' reads and changes, a heat score that decays with time since the
-- last one, and when the file's current content was indexed. A NULL project
-- marks files of no project.
CREATE TABLE hot_zones (
    id               TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    project_id       TEXT,
    file_path        TEXT NOT NULL,
    access_count     INTEGER NOT NULL DEFAULT 0,
    modify_count     INTEGER NOT NULL DEFAULT 0,
    heat_score       REAL NOT NULL DEFAULT 0.0,
    scan_source      TEXT NOT NULL DEFAULT 'progressive',
    indexed_at       TEXT,
    last_accessed_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    created_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (project_id, file_path)
);

CREATE INDEX idx_hot_zones_heat ON hot_zones (heat_score DESC);
CREATE INDEX idx_hot_zones_project ON hot_zones (project_id);
