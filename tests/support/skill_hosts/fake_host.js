// A scripted stand-in for the skill host. What it does is read from
// "fake-skill-host.json" in ZQ_DATA_DIR:
//   ping:    "answer" (default), "never", or "second" (silent on its first
//            start, answering from then on; starts are counted in the file
//            "fake-skill-host.starts")
//   exit:    true to exit at once
//   stderr:  lines written to standard error at start ("<ff>" stands for
//            the byte 0xFF, which is no UTF-8)
//   answers: method -> result; other methods answer {"echo": params}
//   errors:  method -> error message, answered as a JSON-RPC error
//   hookErrors: hook name -> error message, for "hooks.emit" of that hook
//   silent:  methods never answered
//   asks:    requests ({"id", "method", "params"}) sent to the application
//            once it answered ping; its answers land in the requests file too
// Every request line is appended to "fake-skill-host.requests".
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");

const dir = process.env.ZQ_DATA_DIR;
let script = {};
try {
  script = JSON.parse(fs.readFileSync(path.join(dir, "fake-skill-host.json"), "utf8"));
} catch {
  script = {};
}
const startsFile = path.join(dir, "fake-skill-host.starts");
let starts = 0;
try {
  starts = Number(fs.readFileSync(startsFile, "utf8")) || 0;
} catch {
  starts = 0;
}
fs.writeFileSync(startsFile, String(starts + 1));
fs.appendFileSync(path.join(dir, "fake-skill-host.pids"), `${process.pid}\n`);

for (const line of script.stderr || []) {
  const parts = line.split("<ff>").map((p) => Buffer.from(p));
  const bytes = parts.flatMap((p, i) => (i ? [Buffer.from([0xff]), p] : [p]));
  process.stderr.write(Buffer.concat([...bytes, Buffer.from("\n")]));
}
if (script.exit) process.exit(3);

const answersPing = script.ping === undefined || script.ping === "answer" || (script.ping === "second" && starts > 0);
const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on("line", (line) => {
  fs.appendFileSync(path.join(dir, "fake-skill-host.requests"), line + "\n");
  const message = JSON.parse(line);
  if (message.method === undefined) return;
  if (message.method === "ping" && !answersPing) return;
  if ((script.silent || []).includes(message.method)) return;
  const errors = script.errors || {};
  const hookErrors = script.hookErrors || {};
  const hookName = message.method === "hooks.emit" && message.params ? message.params.hookName : undefined;
  const error = message.method in errors ? errors[message.method] : hookName in hookErrors ? hookErrors[hookName] : undefined;
  if (error !== undefined) {
    process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id: message.id, error: { code: -32000, message: error } }) + "\n");
    return;
  }
  const answers = script.answers || {};
  const result = message.method in answers ? answers[message.method] : { echo: message.params };
  process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id: message.id, result }) + "\n");
  if (message.method === "ping") {
    for (const ask of script.asks || []) process.stdout.write(JSON.stringify({ jsonrpc: "2.0", ...ask }) + "\n");
  }
});
lines.on("close", () => process.exit(0));
