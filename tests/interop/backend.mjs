// The real backend started for one run in that run's own directories, and
// the loopback client the run drives it with: JSON over HTTP with the
// connection token, and the text frames of a WebSocket.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

// Starts zelqo-desktop --headless with `env`; resolves once its port and
// token files are written and /api/health answers.
export async function startBackend({ binary, env, cwd, logFile, runtimeDir }) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn(binary, ['--headless'], { cwd, env, stdio: ['ignore', log, log] });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });
  const portFile = path.join(runtimeDir, 'zelqo', 'zelqo.port');
  const tokenFile = path.join(runtimeDir, 'zelqo', 'zelqo.token');
  const deadline = Date.now() + 60_000;
  for (;;) {
    if (exited) throw new Error(`the backend exited at start (${JSON.stringify(exited)}); see ${logFile}`);
    if (Date.now() > deadline) throw new Error(`the backend did not start within 60 s; see ${logFile}`);
    if (fs.existsSync(portFile) && fs.existsSync(tokenFile)) {
      const port = Number(fs.readFileSync(portFile, 'utf8').trim());
      const token = fs.readFileSync(tokenFile, 'utf8').trim();
      const api = new Api(port, token);
      try {
        if ((await api.raw('GET', '/api/health')).status === 200) {
          api.child = child;
          api.exited = () => exited;
          return api;
        }
      } catch { /* not listening yet */ }
    }
    await delay(100);
  }
}

export class Api {
  constructor(port, token) {
    this.port = port;
    this.token = token;
  }

  raw(method, target, body) {
    return new Promise((resolve, reject) => {
      const text = body === undefined ? undefined : JSON.stringify(body);
      const req = http.request({ host: '127.0.0.1', port: this.port, method, path: target,
        headers: { authorization: `Bearer ${this.token}`, ...(text ? { 'content-type': 'application/json' } : {}) } }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      });
      req.on('error', reject);
      req.setTimeout(60_000, () => req.destroy(new Error(`${method} ${target}: no answer in 60 s`)));
      req.end(text);
    });
  }

  // The `data` of a successful API answer; throws with the answer otherwise.
  async call(method, target, body) {
    const r = await this.raw(method, target, body);
    let parsed;
    try { parsed = JSON.parse(r.body); } catch { parsed = null; }
    if (r.status !== 200 || !parsed || parsed.success === false)
      throw new Error(`${method} ${target} answered ${r.status}: ${r.body.slice(0, 500)}`);
    return parsed.data;
  }

  socket(target) {
    return WsClient.open(this.port, target, { authorization: `Bearer ${this.token}` });
  }
}

// A WebSocket client for text frames the server sends (it sends none itself
// but the close and pong control frames, masked as clients must).
export class WsClient {
  static open(port, target, headers) {
    return new Promise((resolve, reject) => {
      const key = crypto.randomBytes(16).toString('base64');
      const req = http.request({ host: '127.0.0.1', port, path: target,
        headers: { ...headers, connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13', 'sec-websocket-key': key } });
      req.on('upgrade', (res, socket, head) => resolve(new WsClient(socket, head)));
      req.on('response', (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => reject(new Error(`${target}: ${res.statusCode} ${Buffer.concat(chunks).toString('utf8')}`)));
      });
      req.on('error', reject);
      req.end();
    });
  }

  constructor(socket, head) {
    this.socket = socket;
    this.buffer = head;
    this.frames = [];
    this.waiters = [];
    this.closed = false;
    socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.parse(); });
    socket.on('close', () => { this.closed = true; this.wake(); });
    socket.on('error', () => {});
    this.parse();
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const opcode = b[0] & 0x0f;
      let len = b[1] & 0x7f;
      let at = 2;
      if (len === 126) { if (b.length < 4) return; len = b.readUInt16BE(2); at = 4; }
      else if (len === 127) { if (b.length < 10) return; len = Number(b.readBigUInt64BE(2)); at = 10; }
      if (b.length < at + len) return;
      const payload = b.subarray(at, at + len);
      this.buffer = b.subarray(at + len);
      if (opcode === 0x1) this.frames.push(payload.toString('utf8'));
      else if (opcode === 0x9) this.send(0xa, payload);
      else if (opcode === 0x8) { this.send(0x8, Buffer.alloc(0)); this.socket.end(); this.closed = true; }
      this.wake();
    }
  }

  send(opcode, payload) {
    const mask = crypto.randomBytes(4);
    const head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    const body = Buffer.from(payload.map((x, i) => x ^ mask[i % 4]));
    if (!this.socket.destroyed) this.socket.write(Buffer.concat([head, mask, body]));
  }

  wake() { for (const w of this.waiters.splice(0)) w(); }

  // The next text frame; null once the socket closed or `ms` passed.
  async next(ms) {
    const deadline = Date.now() + ms;
    while (this.frames.length === 0) {
      if (this.closed) return null;
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((r) => { const t = setTimeout(r, left); this.waiters.push(() => { clearTimeout(t); r(); }); });
    }
    return this.frames.shift();
  }

  close() { this.socket.destroy(); }
}

// The conversation the normalized-logs frames build: each entry's last
// content in the order its path first appeared, removed entries left out.
export function conversation(frames) {
  const slots = [];
  const position = new Map();
  for (const frame of frames) {
    let message;
    try { message = JSON.parse(frame); } catch { continue; }
    for (const op of message?.JsonPatch ?? []) {
      if (!op.path?.startsWith('/entries/')) continue;
      if (op.op === 'remove') { if (position.has(op.path)) slots[position.get(op.path)] = null; continue; }
      if (op.value?.type !== 'NORMALIZED_ENTRY') continue;
      if (position.has(op.path)) slots[position.get(op.path)] = op.value.content;
      else { position.set(op.path, slots.length); slots.push(op.value.content); }
    }
  }
  return slots.filter(Boolean);
}
