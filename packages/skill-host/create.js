// "skills.create": writes a new global skill under ~/.zelqo/extensions/<id>
// (its manifest, an index.ts or index.js registering each tool, and a
// package.json), then installs its npm dependencies. Files are written under
// a temporary name and renamed, so a link already in the directory is
// replaced, never followed. Dependencies are registry package names with an
// optional version range only: npm then checks every tarball against the
// digest the registry publishes, and no install script runs.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const crypto = require("node:crypto");
const { spawn } = require("node:child_process");

const { checkSkillId } = require("./databases");
const log = require("./log");

const INSTALL_LIMIT_MS = Number(process.env.ZQ_SKILL_HOST_INSTALL_LIMIT_MS) || 10 * 60 * 1000;
const PACKAGE_NAME = /^(@[a-z0-9][a-z0-9._~-]*\/)?[a-z0-9][a-z0-9._~-]*$/;
// A semver range or a dist-tag: no ":" or "/", so no URL, path, git address or alias.
const RANGE = /^[0-9A-Za-z.^~<>=*|+ -]+$/;

function parseDependency(text) {
  if (typeof text !== "string" || !text.trim()) throw new Error("a dependency must be a package name");
  const spec = text.trim();
  const at = spec.indexOf("@", spec.startsWith("@") ? 1 : 0);
  const name = at < 0 ? spec : spec.slice(0, at);
  const range = at < 0 ? "*" : spec.slice(at + 1);
  if (!PACKAGE_NAME.test(name) || !RANGE.test(range))
    throw new Error(`refused dependency ${JSON.stringify(spec)}: only registry package names with a version range are installed`);
  return { name, range };
}

function writeFileAtomic(file, text) {
  const temp = path.join(path.dirname(file), `.${path.basename(file)}.${crypto.randomBytes(6).toString("hex")}.tmp`);
  fs.writeFileSync(temp, text, { flag: "wx", mode: 0o644 });
  fs.renameSync(temp, file);
}

// A tool's implementation file is read only from inside the skill's own
// directory, links resolved, so a request can never copy out another file.
function readImplementationFile(dir, file) {
  const refused = new Error(`refused implementation_file ${JSON.stringify(file)}: it must lie inside the skill's directory`);
  if (file.includes("\0") || path.isAbsolute(file)) throw refused;
  let real;
  try {
    real = fs.realpathSync(path.resolve(dir, file));
  } catch {
    throw refused;
  }
  const root = fs.realpathSync(dir);
  if (!real.startsWith(root + path.sep) || !fs.statSync(real).isFile()) throw refused;
  return fs.readFileSync(real, "utf8");
}

function toolSource(dir, tool) {
  if (!tool || typeof tool.name !== "string" || !tool.name) throw new Error("every tool needs a name");
  let body = typeof tool.implementation === "string" ? tool.implementation : undefined;
  if (body === undefined && typeof tool.implementation_file === "string")
    body = readImplementationFile(dir, tool.implementation_file);
  if (body === undefined) body = "return { ok: true };";
  return [
    "  api.registerTool({",
    `    name: ${JSON.stringify(tool.name)},`,
    `    description: ${JSON.stringify(tool.description || "")},`,
    `    parameters: ${JSON.stringify(tool.parameters || { type: "object", properties: {} })},`,
    "    async execute(params, context) {",
    body
      .split("\n")
      .map((l) => `      ${l}`)
      .join("\n"),
    "    },",
    "  });",
  ].join("\n");
}

function installDependencies(dir) {
  return new Promise((resolve) => {
    const child = spawn("npm", ["install", "--ignore-scripts", "--omit=dev", "--no-audit", "--no-fund"], {
      cwd: dir,
      detached: true, // its own process group, killed whole at the limit
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-4000)));
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }, INSTALL_LIMIT_MS);
    child.on("error", (e) => {
      clearTimeout(timer);
      resolve({ installed: false, error: e.message });
    });
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      if (code === 0) resolve({ installed: true });
      else resolve({ installed: false, error: signal ? `npm install stopped by ${signal}` : `npm install failed (${code}): ${stderr.trim()}` });
    });
  });
}

async function createSkill(params) {
  const id = checkSkillId(params.skillId);
  const runtime = params.runtime || "typescript";
  if (runtime === "python") throw new Error("python skills are not created by this host");
  if (runtime !== "typescript" && runtime !== "javascript") throw new Error(`unknown runtime: ${runtime}`);
  const tools = Array.isArray(params.tools) ? params.tools : [];
  const dependencies = (Array.isArray(params.dependencies) ? params.dependencies : []).map(parseDependency);

  const home = process.env.HOME || os.homedir();
  const root = path.join(home, ".zelqo", "extensions");
  fs.mkdirSync(root, { recursive: true });
  const dir = path.join(root, id);
  try {
    if (fs.lstatSync(dir).isSymbolicLink()) throw new Error(`refused: ${dir} is a link`);
  } catch (e) {
    if (e.code !== "ENOENT") throw e;
    fs.mkdirSync(dir);
  }

  const main = runtime === "typescript" ? "index.ts" : "index.js";
  const manifest = { id, name: params.name || id, version: "0.1.0", main, runtime };
  if (typeof params.description === "string") manifest.description = params.description;
  if (params.i18n !== undefined) manifest.i18n = params.i18n;
  const source = [
    runtime === "typescript" ? "export function register(api: any): void {" : "function register(api) {",
    ...tools.map((tool) => toolSource(dir, tool)),
    "}",
    runtime === "typescript" ? "" : "module.exports = { register };",
    "",
  ].join("\n");
  const pkg = { name: id.toLowerCase().replace(/[^a-z0-9._~-]/g, "-"), version: "0.1.0", private: true, dependencies: {} };
  for (const d of dependencies) pkg.dependencies[d.name] = d.range;

  writeFileAtomic(path.join(dir, "zelqo.plugin.json"), JSON.stringify(manifest, null, 2) + "\n");
  writeFileAtomic(path.join(dir, main), source);
  writeFileAtomic(path.join(dir, "package.json"), JSON.stringify(pkg, null, 2) + "\n");

  let install = { installed: false };
  if (dependencies.length) {
    log.info(`installing ${dependencies.length} dependencies of ${id}`);
    install = await installDependencies(dir);
  }
  return {
    skillId: id,
    directory: dir,
    tools: tools.map((t) => t.name),
    dependencies: Object.assign({ names: dependencies.map((d) => d.name) }, install),
  };
}

module.exports = { createSkill, parseDependency };
