-- The work of an execution plan: nodes in a tree by parent links, and the
-- dependency edges between them. Ids are 32 lower-case hex digits made by the
-- database. A plan's deletion takes its nodes and edges; a node's takes the
-- edges at both ends and makes its children roots.
CREATE TABLE plan_nodes (
    id                    TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    plan_id               TEXT NOT NULL REFERENCES execution_plans(id) ON DELETE CASCADE,
    parent_id             TEXT REFERENCES plan_nodes(id) ON DELETE SET NULL,
    title                 TEXT NOT NULL,
    description           TEXT NOT NULL DEFAULT '',
    node_type             TEXT NOT NULL DEFAULT 'spec' CHECK (node_type IN ('spec', 'group', 'task', 'milestone')),
    status                TEXT NOT NULL DEFAULT 'pending'
                          CHECK (status IN ('pending', 'in_progress', 'completed', 'skipped', 'failed')),
    created_in_phase      TEXT NOT NULL DEFAULT 'specify',
    priority              INTEGER NOT NULL DEFAULT 0,
    estimated_minutes     INTEGER,
    assigned_assistant_id TEXT,
    assigned_skill_id     TEXT,
    task_id               TEXT,
    sort_order            INTEGER NOT NULL DEFAULT 0,
    needs_clarification   BOOLEAN NOT NULL DEFAULT FALSE,
    clarification_note    TEXT,
    created_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    updated_at            TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now'))
);
CREATE INDEX idx_plan_nodes_plan ON plan_nodes(plan_id);
CREATE INDEX idx_plan_nodes_parent ON plan_nodes(parent_id);
CREATE INDEX idx_plan_nodes_task ON plan_nodes(task_id);

-- One edge per ordered pair of nodes, whatever its type or plan.
CREATE TABLE plan_edges (
    id              TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
    plan_id         TEXT NOT NULL REFERENCES execution_plans(id) ON DELETE CASCADE,
    from_node_id    TEXT NOT NULL REFERENCES plan_nodes(id) ON DELETE CASCADE,
    to_node_id      TEXT NOT NULL REFERENCES plan_nodes(id) ON DELETE CASCADE,
    dependency_type TEXT NOT NULL DEFAULT 'blocks' CHECK (dependency_type IN ('blocks', 'requires', 'related')),
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    UNIQUE (from_node_id, to_node_id)
);
CREATE INDEX idx_plan_edges_plan ON plan_edges(plan_id);
CREATE INDEX idx_plan_edges_from ON plan_edges(from_node_id);
CREATE INDEX idx_plan_edges_to ON plan_edges(to_node_id);
