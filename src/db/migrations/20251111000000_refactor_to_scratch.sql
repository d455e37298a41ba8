-- Drafts and UI state kept for the web UI, one payload per (id, kind). The
-- change feed reads `id` and `scratch_type` of a deleted row by position.
CREATE TABLE scratch (
    id           BLOB NOT NULL,
    scratch_type TEXT NOT NULL,
    payload      TEXT NOT NULL,
    created_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (id, scratch_type)
);

CREATE INDEX idx_scratch_created_at ON scratch (created_at);
