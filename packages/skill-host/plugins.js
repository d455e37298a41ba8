// Finding, loading and registering plugins. A plugin is a directory holding
// "zelqo.plugin.json", searched in the data directory's "skills", the user's
// "~/.zelqo/extensions", the host's own "extensions" (origin "bundled") and
// the workspace's ".zelqo/extensions", in that order; the first copy of an id
// wins. Every load starts afresh, so edited files take effect.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { createJiti } = require("jiti");

const log = require("./log");
const databases = require("./databases");

const MANIFEST = "zelqo.plugin.json";
const OVERRIDDEN = "overridden by global plugin";

function newState() {
  return { plugins: new Map(), tools: new Map(), hooks: new Map(), channels: new Map(), databases: new Map() };
}

function searchRoots(workspaceDir) {
  const roots = [];
  if (process.env.ZQ_DATA_DIR) roots.push({ dir: path.join(process.env.ZQ_DATA_DIR, "skills"), origin: "data" });
  const home = process.env.HOME || os.homedir();
  if (home) roots.push({ dir: path.join(home, ".zelqo", "extensions"), origin: "global" });
  roots.push({ dir: path.join(__dirname, "extensions"), origin: "bundled" });
  if (typeof workspaceDir === "string" && workspaceDir)
    roots.push({ dir: path.join(workspaceDir, ".zelqo", "extensions"), origin: "workspace" });
  return roots;
}

function listPluginDirs(root) {
  let names;
  try {
    names = fs.readdirSync(root.dir, { withFileTypes: true });
  } catch {
    return [];
  }
  return names
    .filter((d) => d.isDirectory() || d.isSymbolicLink())
    .map((d) => d.name)
    .sort()
    .map((name) => path.join(root.dir, name))
    .filter((dir) => fs.existsSync(path.join(dir, MANIFEST)));
}

function stringList(value) {
  return Array.isArray(value) ? value.filter((v) => typeof v === "string") : [];
}

function optionalText(value) {
  return typeof value === "string" ? value : undefined;
}

function mainFile(dir, manifest) {
  if (typeof manifest.main === "string" && manifest.main) return path.resolve(dir, manifest.main);
  for (const candidate of ["index.ts", "index.js"]) {
    const file = path.join(dir, candidate);
    if (fs.existsSync(file)) return file;
  }
  return path.join(dir, "index.js");
}

// The record the application reads (camelCase spellings).
function recordOf(dir, root, manifest, entry) {
  const appUI = manifest.appUI && typeof manifest.appUI === "object" ? manifest.appUI : {};
  const main = mainFile(dir, manifest);
  const runtime = manifest.runtime || (/\.py$/.test(main) ? "python" : /\.m?ts$/.test(main) ? "typescript" : "javascript");
  const database = manifest.database && typeof manifest.database === "object" ? manifest.database : null;
  return {
    id: typeof manifest.id === "string" && manifest.id ? manifest.id : path.basename(dir),
    name: typeof manifest.name === "string" && manifest.name ? manifest.name : path.basename(dir),
    version: optionalText(manifest.version),
    description: optionalText(manifest.description),
    kind: optionalText(manifest.kind),
    runtime,
    enabled: !(entry && entry.enabled === false),
    status: "pending",
    toolNames: [],
    hookNames: [],
    commands: [],
    services: [],
    configSchema: manifest.configSchema !== undefined && manifest.configSchema !== null,
    configJsonSchema: manifest.configSchema && typeof manifest.configSchema === "object" ? manifest.configSchema : undefined,
    hasUI: appUI.enabled === true || (appUI.enabled === undefined && typeof appUI.entry === "string"),
    iconLabel: optionalText(appUI.iconLabel),
    iconPath: optionalText(appUI.icon),
    brandSlug: optionalText(manifest.brandSlug),
    uiEntry: optionalText(appUI.entry),
    databaseType: database ? optionalText(database.type) : undefined,
    hasPython: runtime === "python",
    widgetNames: [],
    lanAccess: false,
    accountsEnabled: manifest.accountsEnabled === true,
    providerIds: [],
    origin: root.origin === "bundled" ? "bundled" : root.origin,
    capabilities: stringList(manifest.capabilities),
    i18n: manifest.i18n,
    enableRequirements: Array.isArray(manifest.enableRequirements) ? manifest.enableRequirements : undefined,
    _dir: dir,
    _main: main,
    _database: database,
  };
}

function publicRecord(record) {
  const out = {};
  for (const [key, value] of Object.entries(record)) if (!key.startsWith("_") && value !== undefined) out[key] = value;
  return out;
}

function registerApi(state, record, entry) {
  const api = {
    pluginId: record.id,
    pluginConfig: entry && entry.config && typeof entry.config === "object" ? entry.config : {},
    logger: { info: (t) => log.info(`${record.id}: ${t}`), warn: (t) => log.warn(`${record.id}: ${t}`) },
    registerTool(tool) {
      if (!tool || typeof tool.name !== "string" || typeof tool.execute !== "function")
        throw new Error("registerTool needs a name and an execute function");
      state.tools.set(tool.name, {
        name: tool.name,
        description: tool.description || "",
        parameters: tool.parameters || { type: "object", properties: {} },
        execute: tool.execute,
        pluginId: record.id,
      });
      record.toolNames.push(tool.name);
    },
    registerHook(name, handler) {
      if (typeof name !== "string" || typeof handler !== "function")
        throw new Error("registerHook needs a name and a handler");
      if (!state.hooks.has(name)) state.hooks.set(name, []);
      state.hooks.get(name).push({ pluginId: record.id, handler });
      if (!record.hookNames.includes(name)) record.hookNames.push(name);
    },
    registerChannel(id, handler) {
      if (typeof id !== "string" || typeof handler !== "function")
        throw new Error("registerChannel needs an id and a handler");
      state.channels.set(id, { pluginId: record.id, handler });
    },
  };
  if (record._database && record._database.type === "sqlite") api.db = databases.open(state, record);
  return api;
}

// A plugin's main module as its files are now. Native imports land in the
// ESM loader's cache, which cannot be cleared, so the module is required
// after the plugin's own entries leave the CommonJS cache; only a module
// that cannot be required is imported.
async function importFresh(jiti, record) {
  let dir = record._dir;
  try {
    dir = fs.realpathSync(dir);
  } catch {
    // the cache's keys are real paths; an unresolvable directory has none
  }
  const prefix = dir.endsWith(path.sep) ? dir : dir + path.sep;
  for (const key of Object.keys(require.cache)) if (key.startsWith(prefix)) delete require.cache[key];
  try {
    return jiti(record._main);
  } catch (e) {
    if (e && (e.code === "ERR_REQUIRE_ESM" || e.code === "ERR_REQUIRE_ASYNC_MODULE")) return jiti.import(record._main);
    throw e;
  }
}

async function load(state, params) {
  const entries = params.config && params.config.plugins && params.config.plugins.entries;
  const entryOf = (id) => (entries && typeof entries === "object" ? entries[id] : undefined);
  databases.closeAll(state);
  const fresh = newState();
  Object.assign(state, fresh);
  const jiti = createJiti(__filename, { moduleCache: false, fsCache: false, interopDefault: true });
  const records = [];
  const diagnostics = [];
  const seen = new Set();

  for (const root of searchRoots(params.workspaceDir)) {
    for (const dir of listPluginDirs(root)) {
      let manifest;
      try {
        manifest = JSON.parse(fs.readFileSync(path.join(dir, MANIFEST), "utf8"));
        if (!manifest || typeof manifest !== "object" || Array.isArray(manifest)) throw new Error("not a JSON object");
      } catch (e) {
        diagnostics.push({ level: "error", source: path.join(dir, MANIFEST), message: `unreadable manifest: ${e.message}` });
        continue;
      }
      const record = recordOf(dir, root, manifest, undefined);
      const entry = entryOf(record.id);
      record.enabled = !(entry && entry.enabled === false);
      if (seen.has(record.id)) {
        record.status = "skipped";
        record.error = OVERRIDDEN;
        records.push(record);
        continue;
      }
      seen.add(record.id);
      records.push(record);
      if (record.runtime === "python") {
        record.status = "error";
        record.error = "python plugins are not run by this host";
        diagnostics.push({ level: "warn", plugin_id: record.id, source: record._main, message: record.error });
        continue;
      }
      if (!record.enabled) {
        record.status = "disabled";
        continue;
      }
      try {
        const api = registerApi(state, record, entry);
        const mod = await importFresh(jiti, record);
        const register =
          (mod && typeof mod.register === "function" && mod.register) ||
          (mod && mod.default && typeof mod.default.register === "function" && mod.default.register) ||
          (mod && typeof mod.default === "function" && mod.default) ||
          (typeof mod === "function" && mod);
        if (!register) throw new Error("the module exports no register(api) function");
        await register(api);
        record.status = "loaded";
      } catch (e) {
        record.status = "error";
        record.error = e && e.message ? e.message : String(e);
        diagnostics.push({ level: "error", plugin_id: record.id, source: record._main, message: record.error });
        // Nothing of a plugin that failed stays registered.
        for (const [name, tool] of state.tools) if (tool.pluginId === record.id) state.tools.delete(name);
        for (const [name, list] of state.hooks) state.hooks.set(name, list.filter((h) => h.pluginId !== record.id));
        for (const [id, channel] of state.channels) if (channel.pluginId === record.id) state.channels.delete(id);
        record.toolNames = [];
        record.hookNames = [];
      }
    }
  }
  for (const record of records) state.plugins.set(record.id, state.plugins.get(record.id) || record);
  log.info(`loaded ${records.filter((r) => r.status === "loaded").length} of ${records.length} plugins`);
  return { plugins: records.map(publicRecord), diagnostics };
}

module.exports = { newState, load, searchRoots };
