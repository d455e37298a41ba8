-- Token accounting: one row per token-usage report of an agent, the price
-- list by provider and model, the budget policies that limit a task, and the
-- audit trail of budget-strategy adjustments. Ids are 32 lower-case hex
-- characters; times are UTC text with milliseconds.

CREATE TABLE IF NOT EXISTS token_usage_records (
    id                   TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    execution_process_id TEXT,
    session_id           TEXT,
    task_id              TEXT,
    assistant_id         TEXT,
    project_id           TEXT,
    executor_type        TEXT NOT NULL DEFAULT 'UNKNOWN',
    executor_profile     TEXT NOT NULL DEFAULT 'DEFAULT',
    model_name           TEXT,
    input_tokens         INTEGER NOT NULL DEFAULT 0,
    output_tokens        INTEGER NOT NULL DEFAULT 0,
    thinking_tokens      INTEGER,
    cache_read_tokens    INTEGER,
    cache_write_tokens   INTEGER,
    total_tokens         INTEGER NOT NULL DEFAULT 0,
    context_window       INTEGER NOT NULL DEFAULT 0,
    estimated_cost_usd   REAL,
    scenario             TEXT NOT NULL DEFAULT 'coding',
    action_type          TEXT NOT NULL DEFAULT 'initial',
    created_at           TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_token_usage_session ON token_usage_records(session_id);
CREATE INDEX IF NOT EXISTS idx_token_usage_task ON token_usage_records(task_id);
CREATE INDEX IF NOT EXISTS idx_token_usage_project ON token_usage_records(project_id);
CREATE INDEX IF NOT EXISTS idx_token_usage_executor ON token_usage_records(executor_type);
CREATE INDEX IF NOT EXISTS idx_token_usage_created ON token_usage_records(created_at);

CREATE TABLE IF NOT EXISTS model_pricing (
    id                      TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    provider_id             TEXT NOT NULL,
    model_name              TEXT NOT NULL,
    input_cost_per_1m       REAL NOT NULL DEFAULT 0.0,
    output_cost_per_1m      REAL NOT NULL DEFAULT 0.0,
    thinking_cost_per_1m    REAL,
    cache_read_cost_per_1m  REAL,
    cache_write_cost_per_1m REAL,
    context_window          INTEGER NOT NULL DEFAULT 200000,
    updated_at              TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (provider_id, model_name)
);

INSERT OR IGNORE INTO model_pricing
    (provider_id, model_name, input_cost_per_1m, output_cost_per_1m, thinking_cost_per_1m, cache_read_cost_per_1m,
     context_window)
VALUES
    ('anthropic', 'claude-opus-4.6', 15.0, 75.0, 75.0, 1.5, 200000),
    ('anthropic', 'claude-sonnet-4.5', 3.0, 15.0, 15.0, 0.3, 200000),
    ('anthropic', 'claude-haiku-4.5', 1.0, 5.0, 5.0, 0.1, 200000),
    ('openai', 'gpt-4o', 2.5, 10.0, NULL, 1.25, 128000),
    ('openai', 'o1', 15.0, 60.0, 60.0, 7.5, 200000),
    ('openai', 'o3-mini', 1.1, 4.4, 4.4, NULL, 200000),
    ('google', 'gemini-2.0-flash', 0.1, 0.4, NULL, 0.025, 1000000),
    ('google', 'gemini-2.0-pro', 1.25, 5.0, NULL, 0.315, 1000000),
    ('deepseek', 'deepseek-v3', 0.27, 1.1, NULL, 0.07, 64000),
    ('deepseek', 'deepseek-r1', 0.55, 2.19, 2.19, 0.14, 64000),
    ('qwen', 'qwen-max', 1.6, 6.4, NULL, NULL, 128000),
    ('qwen', 'qwen-plus', 0.3, 1.2, NULL, NULL, 128000);

CREATE TABLE IF NOT EXISTS token_budget_policies (
    id                           TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    name                         TEXT NOT NULL,
    scope                        TEXT NOT NULL DEFAULT 'global',
    max_input_tokens             INTEGER,
    max_output_tokens            INTEGER,
    max_thinking_tokens          INTEGER DEFAULT 8000,
    max_total_tokens             INTEGER,
    max_cost_per_task_usd        REAL DEFAULT 0.50,
    context_compaction_threshold REAL DEFAULT 0.75,
    auto_compact_enabled         INTEGER NOT NULL DEFAULT 1,
    enabled                      INTEGER NOT NULL DEFAULT 1,
    priority                     INTEGER NOT NULL DEFAULT 0,
    created_at                   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at                   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_token_budget_policies_scope ON token_budget_policies(scope);
CREATE INDEX IF NOT EXISTS idx_token_budget_policies_enabled ON token_budget_policies(enabled);

-- One statement, so the five share one created_at.
INSERT INTO token_budget_policies
    (name, scope, max_thinking_tokens, max_total_tokens, max_cost_per_task_usd, context_compaction_threshold, priority)
VALUES
    ('Global Default', 'global', 8000, 200000, 0.50, 0.75, 0),
    ('Trivial Tasks', 'complexity:trivial', 2000, 10000, 0.05, 0.90, 10),
    ('Standard Tasks', 'complexity:standard', 8000, 50000, 0.25, 0.75, 10),
    ('Complex Tasks', 'complexity:complex', 16000, 150000, 0.75, 0.65, 10),
    ('Research Tasks', 'complexity:research', 31999, 300000, 2.00, 0.60, 10);

CREATE TABLE IF NOT EXISTS strategy_snapshots (
    id                    TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    snapshot_type         TEXT NOT NULL,
    old_policy_json       TEXT NOT NULL DEFAULT '{}',
    new_policy_json       TEXT NOT NULL DEFAULT '{}',
    rationale             TEXT NOT NULL,
    impact_summary        TEXT,
    analysis_period_start TEXT,
    analysis_period_end   TEXT,
    sample_size           INTEGER DEFAULT 0,
    created_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX IF NOT EXISTS idx_strategy_snapshots_type ON strategy_snapshots(snapshot_type);
CREATE INDEX IF NOT EXISTS idx_strategy_snapshots_created_at ON strategy_snapshots(created_at);
