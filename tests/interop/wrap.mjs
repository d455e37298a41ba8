#!/usr/bin/env node
// Starts an agent program as the backend would, recording for the failure
// report its command line, working directory, environment and every line
// both ways (standard input, output and error) in a JSON-lines file:
//   node wrap.mjs CAPTURE_FILE PROGRAM [ARGS...]
// Signals reach the program; the wrapper exits as the program does.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

const [capture, program, ...args] = process.argv.slice(2);
const out = fs.openSync(capture, 'a');
const record = (stream, data) => fs.writeSync(out, JSON.stringify({ t: Date.now(), pid: process.pid, stream, data }) + '\n');
record('start', { argv: [program, ...args], cwd: process.cwd(), env: process.env });

const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
child.on('error', (e) => {
  record('error', String(e));
  process.stderr.write(`${program}: ${e.message}\n`);
  process.exit(127);
});
const tee = (from, to, name) => from.on('data', (chunk) => { record(name, chunk.toString('utf8')); to.write(chunk); });
tee(process.stdin, child.stdin, 'stdin');
process.stdin.on('end', () => { record('stdin', null); child.stdin.end(); });
// A reader gone (the backend stopping the run) is no failure of the wrapper's.
for (const stream of [child.stdin, process.stdout, process.stderr]) stream.on('error', () => {});
tee(child.stdout, process.stdout, 'stdout');
tee(child.stderr, process.stderr, 'stderr');
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => { record('signal', signal); child.kill(signal); });
let outputs = 2;
let status = null;
const finish = () => {
  if (outputs > 0 || !status) return;
  record('exit', status);
  if (status.signal) { process.removeAllListeners(status.signal); process.kill(process.pid, status.signal); }
  process.exit(status.code ?? 1);
};
child.stdout.on('end', () => { outputs--; finish(); });
child.stderr.on('end', () => { outputs--; finish(); });
child.on('exit', (code, signal) => { status = { code, signal }; finish(); });
