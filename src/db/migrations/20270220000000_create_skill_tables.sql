-- Skills: one configuration row per skill, MCP server or AI provider; each
-- skill's key/value storage (no reference: values may outlive or precede the
-- row), its accounts (tokens live in the credential store, never here), its
-- UI personalization per user and the metadata of its plugin. Times are UTC
-- text with milliseconds.

CREATE TABLE IF NOT EXISTS skill_configs (
    skill_id       TEXT PRIMARY KEY,
    config_json    TEXT NOT NULL DEFAULT '{}',
    enabled        INTEGER NOT NULL DEFAULT 1,
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    skill_type     TEXT NOT NULL DEFAULT 'skill',
    agent_profiles TEXT
);

CREATE TABLE IF NOT EXISTS skill_storage (
    skill_id TEXT NOT NULL,
    key      TEXT NOT NULL,
    value    TEXT NOT NULL,
    PRIMARY KEY (skill_id, key)
);

CREATE TABLE IF NOT EXISTS skill_accounts (
    account_id   TEXT NOT NULL,
    skill_id     TEXT NOT NULL REFERENCES skill_configs(skill_id) ON DELETE CASCADE,
    display_name TEXT NOT NULL DEFAULT '',
    tags         TEXT NOT NULL DEFAULT '[]',
    memo         TEXT NOT NULL DEFAULT '',
    metadata     TEXT NOT NULL DEFAULT '{}',
    has_token    INTEGER NOT NULL DEFAULT 0,
    is_default   INTEGER NOT NULL DEFAULT 0,
    enabled      INTEGER NOT NULL DEFAULT 1,
    sort_order   INTEGER NOT NULL DEFAULT 0,
    created_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (skill_id, account_id)
);
CREATE INDEX IF NOT EXISTS idx_skill_accounts_skill ON skill_accounts(skill_id);

CREATE TABLE IF NOT EXISTS skill_personalizations (
    skill_id            TEXT NOT NULL REFERENCES skill_configs(skill_id) ON DELETE CASCADE,
    user_id             TEXT NOT NULL DEFAULT 'local',
    theme_override      TEXT,
    field_config        TEXT,
    layout_config       TEXT,
    component_overrides TEXT,
    custom_css          TEXT,
    js_hooks            TEXT,
    slot_content        TEXT,
    created_at          TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at          TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    PRIMARY KEY (skill_id, user_id)
);

CREATE TABLE IF NOT EXISTS skill_metadata (
    skill_id     TEXT PRIMARY KEY REFERENCES skill_configs(skill_id) ON DELETE CASCADE,
    name         TEXT NOT NULL DEFAULT '',
    description  TEXT NOT NULL DEFAULT '',
    version      TEXT NOT NULL DEFAULT '0.0.0',
    has_ui       INTEGER NOT NULL DEFAULT 0,
    ui_entry     TEXT,
    icon_path    TEXT,
    icon_label   TEXT,
    has_python   INTEGER NOT NULL DEFAULT 0,
    capabilities TEXT NOT NULL DEFAULT '',
    brand_slug   TEXT
);
