-- The MCP server registry: a local, searchable copy of the registry's list
-- (with an external-content full-text index kept by triggers), the servers
-- the user installed with their launch configuration, switches and call
-- statistics, and the sync's settings. And skill publications: a skill's
-- listing carried through its review. Times are UTC text with milliseconds.

CREATE TABLE IF NOT EXISTS mcp_servers (
    server_id           TEXT PRIMARY KEY,
    name                TEXT NOT NULL,
    description         TEXT NOT NULL DEFAULT '',
    repository_url      TEXT NOT NULL DEFAULT '',
    icon_url            TEXT,
    category            TEXT,
    tags                TEXT NOT NULL DEFAULT '[]',
    author              TEXT NOT NULL DEFAULT '',
    install_command     TEXT NOT NULL DEFAULT '',
    config_schema       TEXT,
    requires_credential INTEGER NOT NULL DEFAULT 0,
    star_count          INTEGER NOT NULL DEFAULT 0,
    download_count      INTEGER NOT NULL DEFAULT 0,
    cached_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);

CREATE VIRTUAL TABLE IF NOT EXISTS mcp_servers_fts USING fts5(
    server_id, name, description, author, category, tags,
    content='mcp_servers', content_rowid='rowid'
);

CREATE TRIGGER IF NOT EXISTS mcp_servers_fts_insert AFTER INSERT ON mcp_servers BEGIN
    INSERT INTO mcp_servers_fts (rowid, server_id, name, description, author, category, tags)
    VALUES (new.rowid, new.server_id, new.name, new.description, new.author, new.category, new.tags);
END;

CREATE TRIGGER IF NOT EXISTS mcp_servers_fts_delete BEFORE DELETE ON mcp_servers BEGIN
    DELETE FROM mcp_servers_fts WHERE rowid = old.rowid;
END;

CREATE TRIGGER IF NOT EXISTS mcp_servers_fts_update AFTER UPDATE ON mcp_servers BEGIN
    INSERT INTO mcp_servers_fts (mcp_servers_fts, rowid, server_id, name, description, author, category, tags)
    VALUES ('delete', old.rowid, old.server_id, old.name, old.description, old.author, old.category, old.tags);
    INSERT INTO mcp_servers_fts (rowid, server_id, name, description, author, category, tags)
    VALUES (new.rowid, new.server_id, new.name, new.description, new.author, new.category, new.tags);
END;

CREATE TABLE IF NOT EXISTS mcp_installed_servers (
    server_id      TEXT PRIMARY KEY,
    display_name   TEXT NOT NULL,
    installed_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    config_json    TEXT NOT NULL DEFAULT '{}',
    has_credential INTEGER NOT NULL DEFAULT 0,
    enabled        INTEGER NOT NULL DEFAULT 1,
    total_calls    INTEGER NOT NULL DEFAULT 0,
    success_calls  INTEGER NOT NULL DEFAULT 0,
    avg_latency_ms REAL NOT NULL DEFAULT 0.0,
    last_error     TEXT,
    last_used_at   TEXT,
    quality_score  REAL NOT NULL DEFAULT 1.0
);

CREATE TABLE IF NOT EXISTS mcp_settings (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS skill_publications (
    id             TEXT PRIMARY KEY,
    skill_id       TEXT NOT NULL,
    package_id     TEXT,
    status         TEXT NOT NULL DEFAULT 'draft',
    demo_video_url TEXT,
    media_urls     TEXT NOT NULL DEFAULT '[]',
    description    TEXT NOT NULL DEFAULT '',
    category       TEXT,
    tags           TEXT NOT NULL DEFAULT '[]',
    xpkg_path      TEXT,
    submitted_at   TEXT,
    published_at   TEXT,
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    open_source    INTEGER NOT NULL DEFAULT 1,
    repo_url       TEXT,
    download_url   TEXT,
    issue_url      TEXT,
    issue_number   INTEGER,
    reject_reason  TEXT,
    git_platform   TEXT DEFAULT 'github'
);
