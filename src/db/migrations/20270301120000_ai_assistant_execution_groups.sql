-- The process group each running assistant execution's agent was started in,
-- as execution_process_groups holds it for attempt runs: after the backend
-- was killed, the next start ends the groups still alive (the agents run with
-- every tool allowed) and closes their executions.
CREATE TABLE ai_assistant_execution_groups (
    execution_id  TEXT PRIMARY KEY NOT NULL
        REFERENCES ai_assistant_executions (id) ON DELETE CASCADE,
    process_group INTEGER NOT NULL,
    start_ticks   INTEGER NOT NULL,
    boot_id       TEXT NOT NULL
) WITHOUT ROWID;
