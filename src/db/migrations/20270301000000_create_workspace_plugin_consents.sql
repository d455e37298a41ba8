-- The directories whose own plugins (".zelqo/extensions") the user has
-- allowed the skill host to load. A directory without a row is not allowed.
CREATE TABLE IF NOT EXISTS workspace_plugin_consents (
    workspace_dir TEXT PRIMARY KEY,
    allowed       INTEGER NOT NULL DEFAULT 0,
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
