#!/usr/bin/env node
// Zelqo's skill host: runs the skills (plugins) and answers the application
// over JSON-RPC 2.0, one compact JSON object per line, on standard input and
// output. Standard output carries responses only: plugins' console output and
// the host's own tagged log lines ("[info] ...") go to standard error. The
// host exits when its standard input ends.
"use strict";

const readline = require("node:readline");
const util = require("node:util");

const log = require("./log");
const plugins = require("./plugins");
const databases = require("./databases");
const errors = require("./errors");
const { createSkill } = require("./create");

// Nothing but responses may reach standard output.
for (const name of ["log", "info", "debug", "warn", "error"]) {
  console[name] = (...args) => process.stderr.write(util.format(...args) + "\n");
}

const state = plugins.newState();
const executions = new Map(); // "exec_…" id -> {status, result, error}
let executionCounter = 0;
const inFlight = new Set();

function writeMessage(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

function asObject(value) {
  return value && typeof value === "object" && !Array.isArray(value) ? value : {};
}

async function executeTool(params) {
  const p = asObject(params);
  const tool = state.tools.get(p.toolName);
  if (!tool) throw errors.notFound(`unknown tool: ${p.toolName}`);
  const context = Object.assign({ toolCallId: p.toolCallId }, asObject(p.context));
  const result = await tool.execute(p.params === undefined ? {} : p.params, context);
  return result === undefined ? null : result;
}

async function emitHook(params) {
  const p = asObject(params);
  const handlers = state.hooks.get(p.hookName) || [];
  const prepend = [];
  const system = [];
  let handled = 0;
  for (const { pluginId, handler } of handlers) {
    try {
      const out = await handler(p.event, p.context);
      handled += 1;
      if (out && typeof out === "object") {
        if (typeof out.prependContext === "string" && out.prependContext) prepend.push(out.prependContext);
        if (typeof out.systemPrompt === "string" && out.systemPrompt) system.push(out.systemPrompt);
      }
    } catch (e) {
      log.warn(`hook ${p.hookName} of ${pluginId} failed: ${e && e.message ? e.message : e}`);
    }
  }
  const result = {};
  if (p.hookName === "before_agent_start") {
    if (prepend.length) result.prependContext = prepend.join("\n\n");
    if (system.length) result.systemPrompt = system.join("\n\n");
  }
  return { handled, result };
}

const methods = {
  ping: async () => ({ pong: true, pid: process.pid }),
  "services.stopAll": async () => ({ stopped: 0 }),
  "plugins.load": async (params) => plugins.load(state, asObject(params)),
  "skills.reload": async (params) => plugins.load(state, asObject(params)),
  "tools.list": async () => ({
    tools: [...state.tools.values()].map((t) => ({
      name: t.name,
      description: t.description,
      parameters: t.parameters,
      pluginId: t.pluginId,
    })),
  }),
  "tools.execute": executeTool,
  "tools.executeAsync": async (params) => {
    const p = asObject(params);
    if (!state.tools.has(p.toolName)) throw errors.notFound(`unknown tool: ${p.toolName}`);
    executionCounter += 1;
    const executionId = `exec_${Date.now()}_${executionCounter}`;
    const entry = { status: "running" };
    executions.set(executionId, entry);
    executeTool(p).then(
      (result) => Object.assign(entry, { status: "completed", result }),
      (e) => Object.assign(entry, { status: "failed", error: e && e.message ? e.message : String(e) }),
    );
    return { executionId, status: "running" };
  },
  "tools.executionStatus": async (params) => {
    const { executionId } = asObject(params);
    const entry = executions.get(executionId);
    if (!entry) throw errors.notFound(`unknown execution: ${executionId}`);
    return Object.assign({ executionId }, entry);
  },
  "hooks.emit": emitHook,
  "channels.send": async (params) => {
    const p = asObject(params);
    const channel = state.channels.get(p.channelId);
    if (!channel) throw new Error(`no channel registered: ${p.channelId}`);
    const out = await channel.handler(p.target, p.content);
    return out === undefined ? { sent: true } : out;
  },
  "data.query": async (params) => databases.query(state, asObject(params)),
  "data.execute": async (params) => databases.execute(state, asObject(params)),
  "skills.create": async (params) => createSkill(asObject(params)),
};

async function handle(message) {
  const method = methods[message.method];
  const hasId = message.id !== undefined && message.id !== null;
  try {
    if (!method) throw errors.methodNotFound(`method not found: ${message.method}`);
    const result = await method(message.params);
    if (hasId) writeMessage({ jsonrpc: "2.0", id: message.id, result: result === undefined ? null : result });
  } catch (e) {
    const text = e && e.message ? e.message : String(e);
    if (hasId) writeMessage({ jsonrpc: "2.0", id: message.id, error: { code: errors.codeOf(e), message: text } });
  }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on("line", (line) => {
  const text = line.trim();
  if (!text) return;
  let message;
  try {
    message = JSON.parse(text);
  } catch (e) {
    log.warn(`unreadable request line: ${e.message}`);
    return;
  }
  if (!message || typeof message !== "object" || typeof message.method !== "string") {
    log.warn("a line that is no request was skipped");
    return;
  }
  const running = handle(message);
  inFlight.add(running);
  running.finally(() => inFlight.delete(running));
});
// Answers still being worked out are written before the host goes.
lines.on("close", () => {
  Promise.allSettled([...inFlight]).then(() => {
    databases.closeAll(state);
    process.exit(0);
  });
});
