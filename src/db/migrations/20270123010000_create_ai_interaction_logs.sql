-- The AI interaction log: one row per event between the system and the
-- agents. The id columns are plain text on purpose: events outlive the
-- sessions, tasks and projects they name.
CREATE TABLE ai_interaction_logs (
    id                   TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    session_id           TEXT,
    execution_process_id TEXT,
    task_id              TEXT,
    project_id           TEXT,
    assistant_id         TEXT,
    event_category       TEXT NOT NULL
        CHECK (event_category IN ('hook', 'prompt', 'message', 'tool_call', 'skill', 'agent', 'session', 'gateway')),
    event_type           TEXT NOT NULL,
    event_subtype        TEXT,
    direction            TEXT CHECK (direction IS NULL OR direction IN ('inbound', 'outbound', 'internal')),
    status               TEXT NOT NULL DEFAULT 'ok'
        CHECK (status IN ('ok', 'error', 'blocked', 'modified', 'pending')),
    duration_ms          INTEGER,
    input_data           TEXT,
    output_data          TEXT,
    metadata             TEXT NOT NULL DEFAULT '{}',
    error_message        TEXT,
    trace_id             TEXT,
    parent_event_id      TEXT,
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE INDEX idx_ai_logs_task ON ai_interaction_logs (task_id, created_at DESC);
CREATE INDEX idx_ai_logs_session ON ai_interaction_logs (session_id, created_at DESC);
CREATE INDEX idx_ai_logs_category ON ai_interaction_logs (event_category, event_type, created_at DESC);
CREATE INDEX idx_ai_logs_trace ON ai_interaction_logs (trace_id);
CREATE INDEX idx_ai_logs_created ON ai_interaction_logs (created_at);
