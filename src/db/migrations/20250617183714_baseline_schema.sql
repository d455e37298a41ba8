-- Baseline schema: projects, repositories, tasks and their links, tags, images,
-- migration state, credentials, workspaces, sessions, execution processes and
-- merges, with the assistant and execution-plan tables that their keys name.
-- Times default to UTC text with milliseconds, "YYYY-MM-DD HH:MM:SS.SSS".

CREATE TABLE projects (
    id                        BLOB PRIMARY KEY,
    name                      TEXT NOT NULL,
    remote_project_id         BLOB,
    created_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    default_agent_working_dir TEXT DEFAULT '',
    hidden                    INTEGER NOT NULL DEFAULT 0,
    project_type              TEXT NOT NULL DEFAULT 'coding'
                              CHECK (project_type IN ('coding', 'general'))
);
CREATE UNIQUE INDEX idx_projects_remote_project_id ON projects(remote_project_id)
    WHERE remote_project_id IS NOT NULL;
CREATE INDEX idx_projects_created_at ON projects(created_at DESC);

CREATE TABLE repos (
    id                    BLOB PRIMARY KEY,
    path                  TEXT NOT NULL UNIQUE,
    name                  TEXT NOT NULL,
    display_name          TEXT NOT NULL,
    created_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    setup_script          TEXT,
    cleanup_script        TEXT,
    copy_files            TEXT,
    parallel_setup_script INTEGER NOT NULL DEFAULT 0,
    dev_server_script     TEXT,
    default_target_branch TEXT,
    default_working_dir   TEXT,
    archive_script        TEXT
);

CREATE TABLE project_repos (
    id         BLOB PRIMARY KEY,
    project_id BLOB NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    repo_id    BLOB NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    UNIQUE (project_id, repo_id)
);
CREATE INDEX idx_project_repos_project_id ON project_repos(project_id);
CREATE INDEX idx_project_repos_repo_id ON project_repos(repo_id);

CREATE TABLE ai_assistants (
    id                    TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    name                  TEXT NOT NULL,
    goal                  TEXT NOT NULL DEFAULT '',
    persona               TEXT NOT NULL DEFAULT '',
    responsibilities_json TEXT NOT NULL DEFAULT '[]',
    capabilities_json     TEXT NOT NULL DEFAULT '[]',
    executor_profile_id   TEXT NOT NULL DEFAULT 'CLAUDE_CODE',
    llm_model             TEXT NOT NULL DEFAULT '',
    enabled               INTEGER NOT NULL DEFAULT 1,
    created_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

-- parent_workspace_id has no delete action: callers detach subtasks first.
CREATE TABLE tasks (
    id                        BLOB PRIMARY KEY,
    project_id                BLOB NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    title                     TEXT NOT NULL,
    description               TEXT,
    status                    TEXT NOT NULL DEFAULT 'todo'
                              CHECK (status IN ('todo', 'inprogress', 'done', 'cancelled', 'inreview')),
    created_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at                TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    parent_workspace_id       BLOB REFERENCES workspaces(id),
    external_item_id          TEXT,
    external_source           TEXT,
    writeback_status          TEXT,
    planned_date              TEXT,
    assistant_id              TEXT REFERENCES ai_assistants(id) ON DELETE SET NULL,
    planned_time              DATETIME,
    recurrence_rule           TEXT,
    schedule_executor_profile TEXT,
    schedule_repos_json       TEXT,
    schedule_status           TEXT DEFAULT 'idle',
    schedule_error            TEXT,
    recurrence_source_task_id TEXT
);
CREATE INDEX idx_tasks_project_created_at ON tasks(project_id, created_at DESC);
CREATE INDEX idx_tasks_parent_workspace_id ON tasks(parent_workspace_id);
CREATE INDEX idx_tasks_assistant_id ON tasks(assistant_id);
CREATE UNIQUE INDEX idx_tasks_external_item ON tasks(external_source, external_item_id)
    WHERE external_item_id IS NOT NULL;
CREATE INDEX idx_tasks_external_lookup ON tasks(external_source, external_item_id);
CREATE INDEX idx_tasks_writeback_failed ON tasks(writeback_status) WHERE writeback_status = 'failed';
CREATE UNIQUE INDEX idx_tasks_recurrence_source_unique ON tasks(recurrence_source_task_id)
    WHERE recurrence_source_task_id IS NOT NULL;

CREATE TABLE execution_plans (
    id                TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    project_id        TEXT NOT NULL,
    title             TEXT NOT NULL,
    description       TEXT NOT NULL DEFAULT '',
    phase             TEXT NOT NULL DEFAULT 'specify'
                      CHECK (phase IN ('specify', 'plan', 'tasks', 'confirmed', 'executing', 'completed', 'cancelled')),
    project_type      TEXT NOT NULL DEFAULT 'coding' CHECK (project_type IN ('general', 'coding')),
    run_mode          TEXT NOT NULL DEFAULT 'collaborative' CHECK (run_mode IN ('collaborative', 'autonomous')),
    constitution_json TEXT NOT NULL DEFAULT '[]',
    source_prompt     TEXT,
    trigger_type      TEXT DEFAULT 'user' CHECK (trigger_type IN ('user', 'cron', 'event', 'github', 'sdd_approval')),
    trigger_ref       TEXT,
    mermaid_cache     TEXT,
    created_at        TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at        TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX idx_execution_plans_project ON execution_plans(project_id);
CREATE INDEX idx_execution_plans_phase ON execution_plans(phase);

-- Task ids are kept as the caller's text, so no key ties an edge to its tasks.
CREATE TABLE task_dependencies (
    id              TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    from_task_id    TEXT NOT NULL,
    to_task_id      TEXT NOT NULL,
    dependency_type TEXT NOT NULL DEFAULT 'blocks' CHECK (dependency_type IN ('blocks', 'requires', 'related')),
    plan_id         TEXT REFERENCES execution_plans(id) ON DELETE SET NULL,
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (from_task_id, to_task_id)
);
CREATE INDEX idx_task_deps_from ON task_dependencies(from_task_id);
CREATE INDEX idx_task_deps_to ON task_dependencies(to_task_id);
CREATE INDEX idx_task_deps_plan ON task_dependencies(plan_id);

CREATE TABLE tags (
    id         BLOB PRIMARY KEY,
    tag_name   TEXT NOT NULL CHECK (INSTR(tag_name, ' ') = 0),
    content    TEXT NOT NULL CHECK (content != ''),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE TABLE images (
    id            BLOB PRIMARY KEY,
    file_path     TEXT NOT NULL,
    original_name TEXT NOT NULL,
    mime_type     TEXT,
    size_bytes    INTEGER,
    hash          TEXT NOT NULL UNIQUE,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX idx_images_hash ON images(hash);

CREATE TABLE task_images (
    id         BLOB PRIMARY KEY,
    task_id    BLOB NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    image_id   BLOB NOT NULL REFERENCES images(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (task_id, image_id)
);
CREATE INDEX idx_task_images_task_id ON task_images(task_id);
CREATE INDEX idx_task_images_image_id ON task_images(image_id);

-- The id columns hold 16-byte UUID blobs despite their declared type.
CREATE TABLE migration_state (
    id            TEXT PRIMARY KEY,
    entity_type   TEXT NOT NULL,
    local_id      TEXT NOT NULL,
    remote_id     TEXT,
    status        TEXT NOT NULL DEFAULT 'pending',
    error_message TEXT,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (entity_type, local_id)
);
CREATE INDEX idx_migration_state_status ON migration_state(status);
CREATE INDEX idx_migration_state_entity_type ON migration_state(entity_type);
CREATE INDEX idx_migration_state_entity_lookup ON migration_state(entity_type, local_id);

-- Replaces the operating system's keychain: values are AES-256-GCM encrypted
-- and base64url-encoded, never stored in the clear.
CREATE TABLE encrypted_credentials (
    service    TEXT NOT NULL,
    key        TEXT NOT NULL,
    value      TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (service, key)
);

CREATE TABLE workspaces (
    id                 BLOB PRIMARY KEY NOT NULL,
    task_id            BLOB NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    created_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    setup_completed_at DATETIME,
    container_ref      TEXT,
    branch             TEXT NOT NULL DEFAULT 'main',
    agent_working_dir  TEXT DEFAULT '',
    archived           INTEGER NOT NULL DEFAULT 0,
    pinned             INTEGER NOT NULL DEFAULT 0,
    name               TEXT,
    setup_failed_at    DATETIME,
    setup_error        TEXT
);
CREATE INDEX idx_task_attempts_task_id_created_at ON workspaces(task_id, created_at DESC);
CREATE INDEX idx_task_attempts_created_at ON workspaces(created_at DESC);
CREATE INDEX idx_workspaces_container_ref ON workspaces(container_ref) WHERE container_ref IS NOT NULL;
CREATE INDEX idx_workspaces_task_id ON workspaces(task_id);
CREATE INDEX idx_workspaces_updated_at ON workspaces(updated_at DESC);

CREATE TABLE workspace_repos (
    id              BLOB PRIMARY KEY NOT NULL,
    workspace_id    BLOB NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    repo_id         BLOB NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    target_branch   TEXT NOT NULL,
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    worktree_status TEXT NOT NULL DEFAULT 'active',
    UNIQUE (workspace_id, repo_id)
);
CREATE INDEX idx_workspace_repos_workspace_id ON workspace_repos(workspace_id);
CREATE INDEX idx_workspace_repos_repo_id ON workspace_repos(repo_id);
CREATE INDEX idx_workspace_repos_lookup ON workspace_repos(workspace_id, repo_id);

-- parent_session_id holds a 16-byte blob and has no delete action.
CREATE TABLE sessions (
    id                BLOB PRIMARY KEY NOT NULL,
    workspace_id      BLOB NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    executor          TEXT,
    created_at        TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at        TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    parent_session_id TEXT REFERENCES sessions(id)
);
CREATE INDEX idx_sessions_workspace_id ON sessions(workspace_id);
CREATE INDEX idx_sessions_workspace_id_created_at ON sessions(workspace_id, created_at DESC);

CREATE TABLE execution_processes (
    id              BLOB PRIMARY KEY NOT NULL,
    session_id      BLOB NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    executor_action TEXT NOT NULL DEFAULT '{}',
    status          TEXT NOT NULL DEFAULT 'running'
                    CHECK (status IN ('running', 'completed', 'failed', 'killed')),
    exit_code       INTEGER,
    dropped         INTEGER NOT NULL DEFAULT 0,
    started_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    completed_at    TEXT,
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    run_reason      TEXT NOT NULL DEFAULT 'setupscript'
                    CHECK (run_reason IN ('setupscript', 'cleanupscript', 'archivescript', 'codingagent', 'devserver')),
    error_type      TEXT
);
CREATE INDEX idx_execution_processes_session_id ON execution_processes(session_id);
CREATE INDEX idx_execution_processes_status ON execution_processes(status);
CREATE INDEX idx_execution_processes_run_reason ON execution_processes(run_reason);
CREATE INDEX idx_execution_processes_session_status_run_reason
    ON execution_processes(session_id, status, run_reason);
CREATE INDEX idx_execution_processes_session_run_reason_created
    ON execution_processes(session_id, run_reason, created_at DESC);

-- No key: a process has one row per output message.
CREATE TABLE execution_process_logs (
    execution_id BLOB NOT NULL REFERENCES execution_processes(id) ON DELETE CASCADE,
    logs         TEXT NOT NULL,
    byte_size    INTEGER NOT NULL,
    inserted_at  TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX idx_execution_process_logs_execution_id_inserted_at
    ON execution_process_logs(execution_id, inserted_at);

CREATE TABLE execution_process_repo_states (
    id                   BLOB PRIMARY KEY NOT NULL,
    execution_process_id BLOB NOT NULL REFERENCES execution_processes(id) ON DELETE CASCADE,
    repo_id              BLOB NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    before_head_commit   TEXT,
    after_head_commit    TEXT,
    merge_commit         TEXT,
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (execution_process_id, repo_id)
);
CREATE INDEX idx_eprs_process_id ON execution_process_repo_states(execution_process_id);
CREATE INDEX idx_eprs_repo_id ON execution_process_repo_states(repo_id);
CREATE INDEX idx_eprs_process_repo ON execution_process_repo_states(execution_process_id, repo_id);

CREATE TABLE coding_agent_turns (
    id                   BLOB PRIMARY KEY NOT NULL,
    execution_process_id BLOB NOT NULL REFERENCES execution_processes(id) ON DELETE CASCADE,
    agent_session_id     TEXT,
    prompt               TEXT,
    summary              TEXT,
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    seen                 INTEGER NOT NULL DEFAULT 0,
    agent_message_id     TEXT
);
CREATE INDEX idx_coding_agent_turns_execution_process_id ON coding_agent_turns(execution_process_id);
CREATE INDEX idx_coding_agent_turns_agent_session_id ON coding_agent_turns(agent_session_id);
CREATE INDEX idx_coding_agent_turns_unseen ON coding_agent_turns(seen) WHERE seen = 0;

-- repo_id names a repository but carries no key.
CREATE TABLE merges (
    id                  BLOB PRIMARY KEY NOT NULL,
    workspace_id        BLOB NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    merge_type          TEXT NOT NULL CHECK (merge_type IN ('direct', 'pr')),
    merge_commit        TEXT,
    pr_number           INTEGER,
    pr_url              TEXT,
    pr_status           TEXT CHECK (pr_status IN ('open', 'merged', 'closed')),
    pr_merged_at        TEXT,
    pr_merge_commit_sha TEXT,
    created_at          TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    target_branch_name  TEXT NOT NULL,
    repo_id             BLOB NOT NULL DEFAULT X'00',
    CHECK (
        (merge_type = 'direct' AND merge_commit IS NOT NULL AND pr_number IS NULL AND pr_url IS NULL)
        OR (merge_type = 'pr' AND pr_number IS NOT NULL AND pr_url IS NOT NULL
            AND pr_status IS NOT NULL AND merge_commit IS NULL)
    )
);
CREATE INDEX idx_merges_workspace_id ON merges(workspace_id);
CREATE INDEX idx_merges_open_pr ON merges(workspace_id, pr_status)
    WHERE merge_type = 'pr' AND pr_status = 'open';
CREATE INDEX idx_merges_repo_id ON merges(repo_id);
CREATE INDEX idx_merges_type_status ON merges(merge_type, pr_status);
