-- Each task's attempt state as the board shows it, kept up to date by the
-- triggers below so that reading a board costs one lookup per task instead of
-- walking every task's workspaces, sessions and processes. A task without a
-- row has no attempt state to show.
CREATE TABLE task_attempt_status (
    task_id                 BLOB PRIMARY KEY NOT NULL,
    has_in_progress_attempt INTEGER NOT NULL,
    last_attempt_failed     INTEGER NOT NULL,
    executor                TEXT
) WITHOUT ROWID;

-- The state of every task, computed from its attempts: set-up scripts,
-- clean-up scripts and coding agents count (dev servers and archive scripts
-- never do); the executor is the newest session's.
CREATE VIEW task_attempt_status_computed AS
SELECT t.id AS task_id,
       EXISTS (SELECT 1 FROM workspaces w CROSS JOIN sessions s ON s.workspace_id = w.id
               CROSS JOIN execution_processes ep ON ep.session_id = s.id
               WHERE w.task_id = t.id AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent')
                 AND ep.status = 'running') AS has_in_progress_attempt,
       CASE WHEN (SELECT ep.status FROM workspaces w CROSS JOIN sessions s ON s.workspace_id = w.id
                  CROSS JOIN execution_processes ep ON ep.session_id = s.id
                  WHERE w.task_id = t.id AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent')
                  ORDER BY ep.created_at DESC LIMIT 1) IN ('failed', 'killed') THEN 1 ELSE 0 END
           AS last_attempt_failed,
       (SELECT s.executor FROM workspaces w JOIN sessions s ON s.workspace_id = w.id
        WHERE w.task_id = t.id ORDER BY s.created_at DESC LIMIT 1) AS executor
FROM tasks t;

INSERT INTO task_attempt_status
SELECT * FROM task_attempt_status_computed WHERE task_id IN (SELECT task_id FROM workspaces);

-- Each trigger recomputes the tasks whose attempts the change touched, before
-- and after it. A deleted task's row goes with it.
CREATE TRIGGER task_attempt_status_process_insert AFTER INSERT ON execution_processes BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT w.task_id FROM sessions s JOIN workspaces w ON w.id = s.workspace_id WHERE s.id = NEW.session_id);
END;
CREATE TRIGGER task_attempt_status_process_update
AFTER UPDATE OF session_id, status, run_reason, created_at ON execution_processes BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT w.task_id FROM sessions s JOIN workspaces w ON w.id = s.workspace_id
         WHERE s.id IN (OLD.session_id, NEW.session_id));
END;
CREATE TRIGGER task_attempt_status_process_delete AFTER DELETE ON execution_processes BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT w.task_id FROM sessions s JOIN workspaces w ON w.id = s.workspace_id WHERE s.id = OLD.session_id);
END;
CREATE TRIGGER task_attempt_status_session_insert AFTER INSERT ON sessions BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT task_id FROM workspaces WHERE id = NEW.workspace_id);
END;
CREATE TRIGGER task_attempt_status_session_update AFTER UPDATE OF workspace_id, executor, created_at ON sessions BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT task_id FROM workspaces WHERE id IN (OLD.workspace_id, NEW.workspace_id));
END;
CREATE TRIGGER task_attempt_status_session_delete AFTER DELETE ON sessions BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id IN
        (SELECT task_id FROM workspaces WHERE id = OLD.workspace_id);
END;
CREATE TRIGGER task_attempt_status_workspace_update AFTER UPDATE OF task_id ON workspaces BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed
        WHERE task_id IN (OLD.task_id, NEW.task_id);
END;
CREATE TRIGGER task_attempt_status_workspace_delete AFTER DELETE ON workspaces BEGIN
    INSERT OR REPLACE INTO task_attempt_status SELECT * FROM task_attempt_status_computed WHERE task_id = OLD.task_id;
END;
CREATE TRIGGER task_attempt_status_task_delete AFTER DELETE ON tasks BEGIN
    DELETE FROM task_attempt_status WHERE task_id = OLD.id;
END;
