-- A finished run's conversation as its replay rebuilt it from the stored
-- output, kept so that its pages are read back instead of normalized again:
-- the entries the normalizer's patches leave, in order. It stands only while
-- the stored output it was built from (its row count and last rowid), the
-- directory it was normalized in and the version that built it are
-- unchanged; otherwise the output is normalized again and kept anew.
CREATE TABLE execution_process_replays (
    execution_id   BLOB PRIMARY KEY NOT NULL REFERENCES execution_processes(id) ON DELETE CASCADE,
    log_rows       INTEGER NOT NULL,
    last_log_rowid INTEGER NOT NULL,
    normalize_dir  TEXT NOT NULL,
    app_version    TEXT NOT NULL,
    entry_count    INTEGER NOT NULL
);

CREATE TABLE execution_process_replay_entries (
    execution_id BLOB NOT NULL REFERENCES execution_process_replays(execution_id) ON DELETE CASCADE,
    position     INTEGER NOT NULL,
    entry        TEXT NOT NULL,
    PRIMARY KEY (execution_id, position)
);
