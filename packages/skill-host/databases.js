// Skill databases: "skill-databases/<skill id>.sqlite" in the data directory,
// worked on in place through SQLite compiled to WebAssembly. A plugin that
// declares {"type": "sqlite"} gets its database at load, with its
// "sql/*.sql" files applied once each in name order (recorded in the table
// `_zelqo_migrations` of that database). Statement parameters are bound
// positionally. Statements that come through the API ("data.query",
// "data.execute") are one statement each and never reach another file:
// ATTACH, DETACH and VACUUM INTO are refused.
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

// The text after the first statement, with comments and quoted text
// skipped; only blanks, comments and semicolons may follow it.
function hasSecondStatement(sql) {
  let i = 0;
  let ended = false;
  while (i < sql.length) {
    const c = sql[i];
    if (c === "-" && sql[i + 1] === "-") {
      const end = sql.indexOf("\n", i);
      i = end < 0 ? sql.length : end + 1;
    } else if (c === "/" && sql[i + 1] === "*") {
      const end = sql.indexOf("*/", i + 2);
      i = end < 0 ? sql.length : end + 2;
    } else if (c === "'" || c === '"' || c === "`" || c === "[") {
      if (ended) return true;
      const close = c === "[" ? "]" : c;
      let j = i + 1;
      for (;;) {
        const k = sql.indexOf(close, j);
        if (k < 0) return false; // unterminated: SQLite refuses it
        if (close !== "]" && sql[k + 1] === close) {
          j = k + 2;
          continue;
        }
        i = k + 1;
        break;
      }
    } else if (c === ";") {
      ended = true;
      i += 1;
    } else if (/\s/.test(c)) {
      i += 1;
    } else {
      if (ended) return true;
      i += 1;
    }
  }
  return false;
}

// Refuses what would reach beyond the skill's own file, judged on the
// statement's compiled program, so no spelling or comment slips past.
function checkStatement(db, sql) {
  if (typeof sql !== "string" || !sql.trim()) throw new Error("a statement is required");
  if (hasSecondStatement(sql)) throw new Error("refused: one statement per call");
  let program;
  try {
    program = db.all(`EXPLAIN ${sql}`);
  } catch {
    return; // not compilable: the statement's own run reports why
  }
  for (const op of program) {
    if (op.opcode === "Function" && /^sqlite_(attach|detach)\(/.test(String(op.p4)))
      throw new Error("refused: ATTACH and DETACH are not allowed");
    if (op.opcode === "Vacuum" && op.p2 !== 0) throw new Error("refused: VACUUM INTO is not allowed");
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
  const db = databaseFor(state, params.skillId);
  checkStatement(db, params.sql);
  return handleOf(db).query(params.sql, params.params);
}

function execute(state, params) {
  const db = databaseFor(state, params.skillId);
  checkStatement(db, params.sql);
  return handleOf(db).execute(params.sql, params.params);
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
