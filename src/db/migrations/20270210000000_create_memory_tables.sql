-- Project memory: settings, tracked files, text chunks with optional
-- embeddings and summaries, the embedding cache, and the memory entries with
-- their full-text index. Vectors are JSON array text compared in the
-- application; the database holds no vector index.
CREATE TABLE memory_meta (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE memory_files (
    path   TEXT PRIMARY KEY,
    source TEXT NOT NULL DEFAULT 'memory',
    hash   TEXT,
    mtime  INTEGER,
    size   INTEGER
);

-- Chunks meet files only by equal path: no foreign key.
CREATE TABLE memory_chunks (
    id            TEXT PRIMARY KEY,
    path          TEXT NOT NULL,
    source        TEXT NOT NULL DEFAULT 'memory',
    start_line    INTEGER NOT NULL,
    end_line      INTEGER NOT NULL,
    hash          TEXT,
    model         TEXT,
    text          TEXT NOT NULL,
    embedding     TEXT,
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    chunk_type    TEXT NOT NULL DEFAULT 'markdown',
    language      TEXT,
    symbol_name   TEXT,
    symbol_type   TEXT,
    summary       TEXT,
    summary_model TEXT
);

CREATE INDEX idx_memory_chunks_path ON memory_chunks (path);
CREATE INDEX idx_memory_chunks_source ON memory_chunks (source);
CREATE INDEX idx_memory_chunks_type ON memory_chunks (chunk_type);
CREATE INDEX idx_memory_chunks_language ON memory_chunks (language);

CREATE TABLE memory_embedding_cache (
    provider     TEXT NOT NULL,
    model        TEXT NOT NULL,
    provider_key TEXT NOT NULL DEFAULT '',
    hash         TEXT NOT NULL,
    embedding    TEXT NOT NULL,
    dims         INTEGER,
    updated_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (provider, model, provider_key, hash)
);

CREATE INDEX idx_memory_embedding_cache_updated ON memory_embedding_cache (updated_at);

-- `project_id` holds a project's 16 UUID bytes; "[]" and '' in `embedding`
-- both mean no vector.
CREATE TABLE memory_entries (
    id               TEXT PRIMARY KEY,
    text             TEXT NOT NULL,
    embedding        TEXT NOT NULL,
    importance       REAL NOT NULL DEFAULT 0.7,
    category         TEXT NOT NULL DEFAULT 'other',
    created_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    scope            TEXT NOT NULL DEFAULT 'global',
    project_id       BLOB,
    assistant_id     TEXT,
    title            TEXT NOT NULL DEFAULT '',
    source           TEXT NOT NULL DEFAULT 'user',
    memory_type      TEXT NOT NULL DEFAULT 'F',
    confidence       REAL NOT NULL DEFAULT 0.7,
    metadata         TEXT NOT NULL DEFAULT '{}',
    access_count     INTEGER NOT NULL DEFAULT 0,
    last_accessed_at TEXT,
    updated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    expired          INTEGER NOT NULL DEFAULT 0,
    version          INTEGER NOT NULL DEFAULT 1
);

CREATE INDEX idx_me_scope ON memory_entries (scope, category);
CREATE INDEX idx_me_project ON memory_entries (project_id, scope, category);
CREATE INDEX idx_me_assistant ON memory_entries (assistant_id, scope);
CREATE INDEX idx_me_importance ON memory_entries (importance DESC);

-- External content: the index reads title and text back from the table, so
-- the triggers keep it in step inside every statement that changes a row.
CREATE VIRTUAL TABLE memory_entries_fts USING fts5(
    title, text, content='memory_entries', content_rowid='rowid'
);

CREATE TRIGGER me_fts_insert AFTER INSERT ON memory_entries BEGIN
    INSERT INTO memory_entries_fts (rowid, title, text) VALUES (new.rowid, new.title, new.text);
END;

CREATE TRIGGER me_fts_delete AFTER DELETE ON memory_entries BEGIN
    INSERT INTO memory_entries_fts (memory_entries_fts, rowid, title, text)
        VALUES ('delete', old.rowid, old.title, old.text);
END;

CREATE TRIGGER me_fts_update AFTER UPDATE ON memory_entries BEGIN
    INSERT INTO memory_entries_fts (memory_entries_fts, rowid, title, text)
        VALUES ('delete', old.rowid, old.title, old.text);
    INSERT INTO memory_entries_fts (rowid, title, text) VALUES (new.rowid, new.title, new.text);
END;
