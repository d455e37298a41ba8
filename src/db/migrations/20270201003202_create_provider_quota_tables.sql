-- Provider quotas: one configuration per AI provider (limits per day, month
-- and rolling window, fallback, billing type) and the audit trail of how
-- automatic attempts were routed. Ids are 32 lower-case hex characters; times
-- are UTC text with milliseconds.

CREATE TABLE IF NOT EXISTS provider_quota_configs (
    id                     TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    provider_id            TEXT NOT NULL,
    plan_tier              TEXT NOT NULL DEFAULT 'free',
    daily_token_limit      INTEGER DEFAULT NULL,
    monthly_token_limit    INTEGER DEFAULT NULL,
    monthly_cost_limit_usd REAL DEFAULT NULL,
    rolling_window_hours   INTEGER DEFAULT NULL,
    rolling_window_limit   INTEGER DEFAULT NULL,
    priority               INTEGER NOT NULL DEFAULT 100,
    fallback_provider_id   TEXT DEFAULT NULL,
    reset_schedule         TEXT NOT NULL DEFAULT 'monthly',
    enabled                INTEGER NOT NULL DEFAULT 1,
    created_at             TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at             TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    billing_type           TEXT NOT NULL DEFAULT 'subscription',
    UNIQUE (provider_id)
);

CREATE TABLE IF NOT EXISTS routing_decisions (
    id                   TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    execution_process_id TEXT,
    task_id              TEXT,
    session_id           TEXT,
    complexity_level     TEXT NOT NULL,
    complexity_score     REAL NOT NULL DEFAULT 0.0,
    complexity_signals   TEXT,
    selected_provider_id TEXT NOT NULL,
    selected_model       TEXT,
    original_executor    TEXT,
    routed_executor      TEXT,
    fallback_used        INTEGER NOT NULL DEFAULT 0,
    fallback_reason      TEXT,
    provider_utilization REAL,
    estimated_cost_usd   REAL,
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_routing_decisions_task ON routing_decisions(task_id);
CREATE INDEX IF NOT EXISTS idx_routing_decisions_provider ON routing_decisions(selected_provider_id);
CREATE INDEX IF NOT EXISTS idx_routing_decisions_created ON routing_decisions(created_at);
CREATE INDEX IF NOT EXISTS idx_routing_decisions_complexity ON routing_decisions(complexity_level);
