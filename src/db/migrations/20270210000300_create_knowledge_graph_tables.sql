-- The code knowledge graph: a language model's summaries of a workspace's
-- files and modules, the keywords that find them, and embeddings of index
-- nodes. Every row is keyed by the workspace directory exactly as a request
-- sent it. `repo_id` is written by nothing yet and stays NULL. Times are
-- UTC text with milliseconds, as everywhere in the database.
CREATE TABLE IF NOT EXISTS kg_file_summaries (
    file_path          TEXT NOT NULL,
    workspace_dir      TEXT NOT NULL,
    summary            TEXT NOT NULL,
    keywords           TEXT NOT NULL DEFAULT '[]',
    role               TEXT NOT NULL DEFAULT 'utility',
    code_skeleton_hash TEXT NOT NULL,
    llm_model          TEXT NOT NULL DEFAULT '',
    generated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    repo_id            BLOB,
    PRIMARY KEY (workspace_dir, file_path)
);
CREATE INDEX IF NOT EXISTS idx_kg_file_summaries_workspace ON kg_file_summaries (workspace_dir);
CREATE INDEX IF NOT EXISTS idx_kg_file_summaries_repo ON kg_file_summaries (workspace_dir, repo_id);

CREATE TABLE IF NOT EXISTS kg_module_summaries (
    module_id          TEXT NOT NULL,
    workspace_dir      TEXT NOT NULL,
    summary            TEXT NOT NULL,
    keywords           TEXT NOT NULL DEFAULT '[]',
    core_files         TEXT NOT NULL DEFAULT '[]',
    api_summary        TEXT DEFAULT '',
    dependency_summary TEXT DEFAULT '',
    generated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    repo_id            BLOB,
    PRIMARY KEY (workspace_dir, module_id)
);
CREATE INDEX IF NOT EXISTS idx_kg_module_summaries_repo ON kg_module_summaries (workspace_dir, repo_id);

CREATE TABLE IF NOT EXISTS kg_keywords (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    workspace_dir TEXT NOT NULL,
    keyword       TEXT NOT NULL,
    target_type   TEXT NOT NULL,
    target_id     TEXT NOT NULL,
    relevance     REAL DEFAULT 1.0,
    repo_id       BLOB,
    UNIQUE (workspace_dir, keyword, target_type, target_id)
);
CREATE INDEX IF NOT EXISTS idx_kg_keywords_lookup ON kg_keywords (workspace_dir, keyword);
CREATE INDEX IF NOT EXISTS idx_kg_keywords_target ON kg_keywords (workspace_dir, target_type, target_id);
CREATE INDEX IF NOT EXISTS idx_kg_keywords_repo ON kg_keywords (workspace_dir, repo_id);

-- Vectors are JSON array text read as 32-bit floats.
CREATE TABLE IF NOT EXISTS kg_node_embeddings (
    node_id            TEXT NOT NULL,
    workspace_dir      TEXT NOT NULL,
    repo_id            BLOB,
    node_type          TEXT NOT NULL,
    text_for_embedding TEXT NOT NULL,
    embedding          TEXT NOT NULL,
    model              TEXT NOT NULL,
    dims               INTEGER,
    created_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (workspace_dir, node_id)
);
CREATE INDEX IF NOT EXISTS idx_kg_node_embeddings_type ON kg_node_embeddings (workspace_dir, node_type);
CREATE INDEX IF NOT EXISTS idx_kg_node_embeddings_repo ON kg_node_embeddings (workspace_dir, repo_id);
