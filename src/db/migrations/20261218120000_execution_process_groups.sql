-- The process group each running execution process was started in, with its
-- leader's start time and the boot it ran in: after the backend was killed,
-- the next start ends the groups still alive without ever signalling a
-- number the system has since given to another process.
CREATE TABLE execution_process_groups (
    execution_process_id BLOB PRIMARY KEY NOT NULL
        REFERENCES execution_processes(id) ON DELETE CASCADE,
    process_group        INTEGER NOT NULL,
    start_ticks          INTEGER NOT NULL,
    boot_id              TEXT NOT NULL
) WITHOUT ROWID;
