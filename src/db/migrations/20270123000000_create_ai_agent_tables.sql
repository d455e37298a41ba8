-- The assistants' runs, memories and approval requests. `ai_assistants`
-- itself is in the baseline. Ids are 32 lower-case hex digits made by the
-- database; everything hangs off its assistant and goes with it.
CREATE TABLE ai_assistant_executions (
    id            TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    assistant_id  TEXT NOT NULL REFERENCES ai_assistants (id) ON DELETE CASCADE,
    -- No reference: a run outlives the job that started it.
    cron_job_id   TEXT,
    trigger_type  TEXT NOT NULL DEFAULT 'manual' CHECK (trigger_type IN ('manual', 'scheduled', 'chat')),
    status        TEXT NOT NULL DEFAULT 'pending'
        CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
    prompt_used   TEXT,
    result_json   TEXT,
    tokens_used   INTEGER,
    tools_called  TEXT,
    error_message TEXT,
    started_at    TEXT,
    finished_at   TEXT,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_executions_assistant ON ai_assistant_executions (assistant_id, created_at DESC);
CREATE INDEX idx_executions_status ON ai_assistant_executions (status);

CREATE TABLE ai_assistant_memories (
    id               TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    assistant_id     TEXT NOT NULL REFERENCES ai_assistants (id) ON DELETE CASCADE,
    memory_type      TEXT NOT NULL DEFAULT 'W' CHECK (memory_type IN ('W', 'B', 'O', 'S')),
    key              TEXT NOT NULL,
    value            TEXT NOT NULL,
    confidence       REAL NOT NULL DEFAULT 1.0,
    source           TEXT NOT NULL DEFAULT 'user',
    entities         TEXT NOT NULL DEFAULT '[]',
    evidence_refs    TEXT NOT NULL DEFAULT '[]',
    access_count     INTEGER NOT NULL DEFAULT 0,
    last_accessed_at TEXT,
    embedding        BLOB,
    created_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_memories_assistant ON ai_assistant_memories (assistant_id, confidence DESC);

-- The index keeps no text of its own: it reads key and value from the
-- memory row by rowid, so the triggers must hand the 'delete' command the
-- old texts exactly as they were indexed.
CREATE VIRTUAL TABLE ai_assistant_memories_fts USING fts5(
    key, value, content = ai_assistant_memories, content_rowid = rowid
);

CREATE TRIGGER ai_memories_fts_insert AFTER INSERT ON ai_assistant_memories BEGIN
    INSERT INTO ai_assistant_memories_fts (rowid, key, value) VALUES (new.rowid, new.key, new.value);
END;

CREATE TRIGGER ai_memories_fts_delete AFTER DELETE ON ai_assistant_memories BEGIN
    INSERT INTO ai_assistant_memories_fts (ai_assistant_memories_fts, rowid, key, value)
    VALUES ('delete', old.rowid, old.key, old.value);
END;

CREATE TRIGGER ai_memories_fts_update AFTER UPDATE ON ai_assistant_memories BEGIN
    INSERT INTO ai_assistant_memories_fts (ai_assistant_memories_fts, rowid, key, value)
    VALUES ('delete', old.rowid, old.key, old.value);
    INSERT INTO ai_assistant_memories_fts (rowid, key, value) VALUES (new.rowid, new.key, new.value);
END;

CREATE TABLE ai_approval_queue (
    id               TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    assistant_id     TEXT NOT NULL REFERENCES ai_assistants (id) ON DELETE CASCADE,
    execution_id     TEXT REFERENCES ai_assistant_executions (id) ON DELETE SET NULL,
    action_type      TEXT NOT NULL,
    action_summary   TEXT NOT NULL,
    action_detail    TEXT,
    editable_content TEXT,
    edited_content   TEXT,
    status           TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected', 'expired')),
    -- Stored as the requester wrote it; nothing compares it with the clock.
    expires_at       TEXT,
    responded_at     TEXT,
    created_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_approvals_status ON ai_approval_queue (status, assistant_id);
CREATE INDEX idx_approvals_assistant ON ai_approval_queue (assistant_id, created_at DESC);
