// Skill databases: "skill-databases/<skill id>.sqlite" in the data directory,
// worked on in place through SQLite compiled to WebAssembly. A plugin that
// declares {"type": "sqlite"} gets its database at load, with its
// "sql/*.sql" files applied once each in name order (recorded in the table
// `_zelqo_migrations` of that database). Statement parameters are bound
// positionally; the statement itself is the skill's business.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Database } = require("node-sqlite3-wasm");

const errors = require("./errors");

// One path component: never empty, ".", "..", a separator or a NUL byte.
function checkSkillId(id) {
  if (typeof id !== "string" || id === "" || id === "." || id === ".." || /[\/\\\0]/.test(id))
    throw errors.invalidParams(`invalid skill id: ${JSON.stringify(id)}`);
  return id;
}

function databaseDir() {
  if (!process.env.ZQ_DATA_DIR) throw new Error("the data directory is not known (ZQ_DATA_DIR is not set)");
  return path.join(process.env.ZQ_DATA_DIR, "skill-databases");
}

function databasePath(id) {
  return path.join(databaseDir(), `${checkSkillId(id)}.sqlite`);
}

function migrate(db, dir) {
  db.exec("CREATE TABLE IF NOT EXISTS _zelqo_migrations (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL)");
  let files = [];
  try {
    files = fs.readdirSync(path.join(dir, "sql")).filter((f) => f.endsWith(".sql")).sort();
  } catch {
    return;
  }
  for (const file of files) {
    if (db.get("SELECT name FROM _zelqo_migrations WHERE name = ?", [file])) continue;
    const sql = fs.readFileSync(path.join(dir, "sql", file), "utf8");
    db.exec("BEGIN");
    try {
      db.exec(sql);
      db.run("INSERT INTO _zelqo_migrations (name, applied_at) VALUES (?, ?)", [file, new Date().toISOString()]);
      db.exec("COMMIT");
    } catch (e) {
      db.exec("ROLLBACK");
      throw new Error(`migration ${file} failed: ${e.message}`);
    }
  }
}

function handleOf(db) {
  return {
    query: (sql, params) => db.all(sql, Array.isArray(params) ? params : []),
    execute: (sql, params) => {
      const out = db.run(sql, Array.isArray(params) ? params : []);
      return { changes: out.changes, lastInsertRowid: Number(out.lastInsertRowid) };
    },
  };
}

// The declared database of a plugin being loaded, created and migrated.
function open(state, record) {
  const file = databasePath(record.id);
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const db = new Database(file);
  state.databases.set(record.id, db);
  migrate(db, record._dir);
  return handleOf(db);
}

function databaseFor(state, skillId) {
  const id = checkSkillId(skillId);
  const open = state.databases.get(id);
  if (open) return open;
  const file = databasePath(id);
  const declared = state.plugins.get(id) && state.plugins.get(id)._database;
  if (!declared && !fs.existsSync(file)) throw errors.notFound(`skill ${id} has no database`);
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const db = new Database(file);
  state.databases.set(id, db);
  return db;
}

function query(state, params) {
  return handleOf(databaseFor(state, params.skillId)).query(params.sql, params.params);
}

function execute(state, params) {
  return handleOf(databaseFor(state, params.skillId)).execute(params.sql, params.params);
}

function closeAll(state) {
  for (const db of state.databases.values()) {
    try {
      db.close();
    } catch {
      // already closed
    }
  }
  state.databases.clear();
}

module.exports = { open, query, execute, closeAll, checkSkillId };
