// A scripted model service on loopback that speaks the Anthropic Messages
// API, the OpenAI Responses and Chat Completions APIs and the Gemini API,
// each streamed as the real service streams it. Every request is stateless:
// the next step is read from the conversation the agent sends.
//
// The task's turn: a text and a shell command (which the approval variants
// ask about), then a file edit, then a final text. The follow-up's turn: one
// text that says whether the agent sent the first turn back (its own session
// resumed). Any other prompt (a hook's reminder, a compaction) gets a short
// final text, and a request without tools (titles, summaries, checks) a short
// answer, so no agent loops.
import http from 'node:http';
import fs from 'node:fs';

export const TASK_MARK = 'INTEROP-TASK';
export const FOLLOW_UP_MARK = 'INTEROP-FOLLOW-UP';
export const TEXTS = {
  opening: 'Looking at the code.',
  final: 'Added notes.txt with a greeting.',
  resumed: 'The follow-up sees the first turn.',
  lost: 'The follow-up lost the first turn.',
  other: 'Nothing more to do.',
};
export const SHELL_COMMAND = "printf 'from the shell\\n' > shell.txt";
export const COMMIT_COMMAND = "git add -A && git commit -q -m 'Greet the reader'";
export const NOTE = 'hello from the model\n';

const SHELL_TOOLS = ['Bash', 'run_shell_command', 'shell', 'shell_command', 'exec_command', 'bash', 'Execute', 'execute'];
const EDIT_TOOLS = ['Write', 'write_file', 'write', 'Create', 'create', 'apply_patch', 'edit', 'str_replace_editor'];

// What comes next in a conversation: `prompt` the last prompt's text,
// `history` all text before it, `results` the tool results since it.
export function nextStep({ prompt, history, results }) {
  // A resumed session sends the first turn back, as earlier messages or (the
  // ACP agents') as a history written into the follow-up's own prompt.
  if (prompt.includes(FOLLOW_UP_MARK)) {
    const before = history + prompt.slice(0, prompt.lastIndexOf(FOLLOW_UP_MARK));
    return { text: before.includes(TASK_MARK) ? TEXTS.resumed : TEXTS.lost };
  }
  if (!prompt.includes(TASK_MARK)) {
    // A reminder to commit (a stop hook's) is done as asked, once.
    if (/\bcommit\b/i.test(prompt) && results === 0) return { tool: 'commit' };
    return { text: TEXTS.other };
  }
  if (results === 0) return { text: TEXTS.opening, tool: 'shell' };
  if (results === 1) return { tool: 'edit' };
  return { text: TEXTS.final };
}

// The worktree the agent runs in, as its request names it: the first path
// under `under` (where worktrees are made) ending in the repository's name.
function worktreeIn(body, repoName, under) {
  const re = new RegExp(`(/[^\\s"'<>\\\\\`]*?/${repoName})(?![\\w.-])`, 'g');
  for (const m of body.matchAll(re)) if (m[1].startsWith(under)) return m[1];
  return null;
}

// A tool call's name and arguments for `kind` among the tools the request
// offers, each described by its name and JSON schema; null when none fits.
function toolCall(kind, tools, cwd) {
  const wanted = kind === 'edit' ? EDIT_TOOLS : SHELL_TOOLS;
  const command = kind === 'commit' ? COMMIT_COMMAND : SHELL_COMMAND;
  const tool = wanted.map((n) => tools.find((t) => t.name === n)).find(Boolean);
  if (!tool) return null;
  const props = tool.schema?.properties ?? {};
  const file = cwd ? `${cwd}/notes.txt` : 'notes.txt';
  const args = {};
  if (tool.freeform || (tool.name === 'apply_patch' && 'input' in props)) {
    const patch = `*** Begin Patch\n*** Add File: notes.txt\n+${NOTE.trimEnd()}\n*** End Patch\n`;
    return { name: tool.name, args: tool.freeform ? patch : { input: patch }, freeform: !!tool.freeform };
  }
  for (const [key, schema] of Object.entries(props)) {
    const type = Array.isArray(schema?.type) ? schema.type[0] : schema?.type;
    if (kind !== 'edit') {
      if (key === 'command' || key === 'cmd')
        args[key] = type === 'array' ? ['bash', '-lc', command] : command;
      else if (['description', 'explanation'].includes(key)) args[key] = kind === 'commit' ? 'Commit the work' : 'Write shell.txt';
    } else {
      if (['file_path', 'filePath', 'path', 'absolute_path'].includes(key)) args[key] = file;
      else if (['content', 'file_text', 'text'].includes(key)) args[key] = NOTE;
      else if (key === 'command' && tool.name === 'str_replace_editor') args[key] = 'create';
    }
  }
  for (const key of tool.schema?.required ?? []) {
    if (key in args) continue;
    const type = props[key]?.type;
    args[key] = type === 'boolean' ? false : type === 'number' || type === 'integer' ? 0 : type === 'array' ? [] : '';
  }
  return { name: tool.name, args };
}

function textOfParts(parts) {
  if (typeof parts === 'string') return parts;
  if (!Array.isArray(parts)) return '';
  return parts.map((p) => (typeof p === 'string' ? p : p?.text ?? '')).join('\n');
}

// Each API's conversation read into the planner's terms.
const readers = {
  anthropic(body) {
    const messages = body.messages ?? [];
    const isResult = (m) => Array.isArray(m.content) && m.content.some((c) => c.type === 'tool_result');
    let i = messages.length - 1;
    while (i >= 0 && !(messages[i].role === 'user' && !isResult(messages[i]))) i--;
    return {
      prompt: i >= 0 ? textOfParts(messages[i].content) : '',
      history: messages.slice(0, Math.max(i, 0)).map((m) => textOfParts(m.content)).join('\n'),
      results: messages.slice(i + 1).reduce((n, m) => n + (Array.isArray(m.content) ? m.content.filter((c) => c.type === 'tool_result').length : 0), 0),
      tools: (body.tools ?? []).map((t) => ({ name: t.name, schema: t.input_schema })),
    };
  },
  responses(body) {
    const input = Array.isArray(body.input) ? body.input : [{ type: 'message', role: 'user', content: body.input ?? '' }];
    // Codex sends its environment and instructions as user messages of their own.
    const isPrompt = (it) => (it.type === 'message' || !it.type) && it.role === 'user' &&
      !/^\s*<(environment_context|user_instructions)>/.test(textOfParts(it.content));
    let i = input.length - 1;
    while (i >= 0 && !isPrompt(input[i])) i--;
    return {
      prompt: i >= 0 ? textOfParts(input[i].content) : '',
      history: input.slice(0, Math.max(i, 0)).map((it) => textOfParts(it.content) + (it.arguments ?? '')).join('\n'),
      results: input.slice(i + 1).filter((it) => /_output$/.test(it.type ?? '')).length,
      tools: (body.tools ?? []).map((t) => ({ name: t.name ?? t.type, schema: t.parameters, freeform: t.type === 'custom' })),
    };
  },
  chat(body) {
    const messages = body.messages ?? [];
    let i = messages.length - 1;
    while (i >= 0 && messages[i].role !== 'user') i--;
    return {
      prompt: i >= 0 ? textOfParts(messages[i].content) : '',
      history: messages.slice(0, Math.max(i, 0)).map((m) => textOfParts(m.content)).join('\n'),
      results: messages.slice(i + 1).filter((m) => m.role === 'tool').length,
      tools: (body.tools ?? []).map((t) => ({ name: t.function?.name, schema: t.function?.parameters })),
    };
  },
  gemini(body) {
    const contents = body.contents ?? [];
    const isResult = (c) => (c.parts ?? []).some((p) => p.functionResponse);
    let i = contents.length - 1;
    while (i >= 0 && !(c => c.role === 'user' && !isResult(c))(contents[i])) i--;
    return {
      prompt: i >= 0 ? textOfParts(contents[i].parts) : '',
      history: contents.slice(0, Math.max(i, 0)).map((c) => textOfParts(c.parts)).join('\n'),
      results: contents.slice(i + 1).reduce((n, c) => n + (c.parts ?? []).filter((p) => p.functionResponse).length, 0),
      tools: (body.tools ?? []).flatMap((t) => t.functionDeclarations ?? [])
        .map((d) => ({ name: d.name, schema: d.parametersJsonSchema ?? d.parameters })),
    };
  },
};

function sse(res) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', connection: 'keep-alive' });
  return (event, data) => res.write((event ? `event: ${event}\n` : '') + `data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`);
}

const usage = { input_tokens: 20, output_tokens: 10 };

const writers = {
  anthropic(res, body, step, call, n) {
    const content = [];
    if (step.text) content.push({ type: 'text', text: step.text });
    if (call) content.push({ type: 'tool_use', id: `toolu_interop_${n}`, name: call.name, input: call.args });
    const stop = call ? 'tool_use' : 'end_turn';
    const message = { id: `msg_interop_${n}`, type: 'message', role: 'assistant', model: body.model, content, stop_reason: stop, stop_sequence: null, usage };
    if (!body.stream) return json(res, message);
    const send = sse(res);
    send('message_start', { type: 'message_start', message: { ...message, content: [], stop_reason: null, usage: { ...usage, output_tokens: 1 } } });
    content.forEach((block, index) => {
      if (block.type === 'text') {
        send('content_block_start', { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
        send('content_block_delta', { type: 'content_block_delta', index, delta: { type: 'text_delta', text: block.text } });
      } else {
        send('content_block_start', { type: 'content_block_start', index, content_block: { ...block, input: {} } });
        send('content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: JSON.stringify(block.input) } });
      }
      send('content_block_stop', { type: 'content_block_stop', index });
    });
    send('message_delta', { type: 'message_delta', delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: usage.output_tokens } });
    send('message_stop', { type: 'message_stop' });
    res.end();
  },
  responses(res, body, step, call, n) {
    const output = [];
    if (step.text)
      output.push({ type: 'message', id: `msg_interop_${n}`, role: 'assistant', status: 'completed', content: [{ type: 'output_text', text: step.text, annotations: [] }] });
    if (call && call.freeform)
      output.push({ type: 'custom_tool_call', id: `ctc_interop_${n}`, call_id: `call_interop_${n}`, name: call.name, input: call.args, status: 'completed' });
    else if (call)
      output.push({ type: 'function_call', id: `fc_interop_${n}`, call_id: `call_interop_${n}`, name: call.name, arguments: JSON.stringify(call.args), status: 'completed' });
    const response = { id: `resp_interop_${n}`, object: 'response', created_at: Math.floor(Date.now() / 1000), model: body.model, status: 'completed', output,
      usage: { input_tokens: 20, input_tokens_details: { cached_tokens: 0 }, output_tokens: 10, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 30 } };
    if (!body.stream) return json(res, response);
    const send = sse(res);
    send('response.created', { type: 'response.created', response: { ...response, status: 'in_progress', output: [] } });
    output.forEach((item, output_index) => {
      if (item.type === 'message') {
        send('response.output_item.added', { type: 'response.output_item.added', output_index, item: { ...item, status: 'in_progress', content: [] } });
        send('response.output_text.delta', { type: 'response.output_text.delta', item_id: item.id, output_index, content_index: 0, delta: step.text });
      } else {
        send('response.output_item.added', { type: 'response.output_item.added', output_index, item: { ...item, status: 'in_progress' } });
      }
      send('response.output_item.done', { type: 'response.output_item.done', output_index, item });
    });
    send('response.completed', { type: 'response.completed', response });
    res.end();
  },
  chat(res, body, step, call, n) {
    const base = { id: `chatcmpl-interop-${n}`, object: 'chat.completion.chunk', created: Math.floor(Date.now() / 1000), model: body.model };
    const toolCalls = call ? [{ index: 0, id: `call_interop_${n}`, type: 'function', function: { name: call.name, arguments: JSON.stringify(call.args) } }] : undefined;
    const finish = call ? 'tool_calls' : 'stop';
    const u = { prompt_tokens: 20, completion_tokens: 10, total_tokens: 30 };
    if (!body.stream)
      return json(res, { ...base, object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content: step.text ?? null, tool_calls: toolCalls }, finish_reason: finish }], usage: u });
    const send = sse(res);
    send(null, { ...base, choices: [{ index: 0, delta: { role: 'assistant', content: '' }, finish_reason: null }] });
    if (step.text) send(null, { ...base, choices: [{ index: 0, delta: { content: step.text }, finish_reason: null }] });
    if (toolCalls) send(null, { ...base, choices: [{ index: 0, delta: { tool_calls: toolCalls }, finish_reason: null }] });
    send(null, { ...base, choices: [{ index: 0, delta: {}, finish_reason: finish }] });
    send(null, { ...base, choices: [], usage: u });
    send(null, '[DONE]');
    res.end();
  },
  gemini(res, body, step, call, n, streamed) {
    const parts = [];
    if (step.text) parts.push({ text: step.text });
    if (call) parts.push({ functionCall: { name: call.name, args: call.args } });
    const chunk = { candidates: [{ content: { role: 'model', parts }, finishReason: 'STOP', index: 0 }],
      usageMetadata: { promptTokenCount: 20, candidatesTokenCount: 10, totalTokenCount: 30 }, modelVersion: 'interop', responseId: `interop-${n}` };
    if (!streamed) return json(res, chunk);
    sse(res)(null, chunk);
    res.end();
  },
};

function json(res, value, status = 200) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

// A short answer to a request without tools, in the form it asks for.
function sideAnswer(api, body, raw) {
  if (api === 'gemini' && body.generationConfig?.responseMimeType === 'application/json')
    return JSON.stringify({ reasoning: 'The model has answered.', next_speaker: 'user', model_choice: 'flash', complexity_reasoning: 'simple', complexity_score: 1 });
  if (raw.includes('policy_spec')) return 'none';
  return 'Interop';
}

function apiOf(req) {
  const path = req.url.split('?')[0];
  if (path.endsWith('/messages')) return 'anthropic';
  if (path.endsWith('/responses')) return 'responses';
  if (path.endsWith('/chat/completions')) return 'chat';
  if (/:(stream)?[gG]enerateContent$/.test(path)) return 'gemini';
  return null;
}

// Starts the service on 127.0.0.1 at a free port, logging every request and
// its answer's first line to `logFile`. Resolves to { url, port, close() }.
export function startModelService({ logFile, repoName, worktrees }) {
  let n = 0;
  const log = (record) => fs.appendFileSync(logFile, JSON.stringify({ t: Date.now(), ...record }) + '\n');
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      const api = req.method === 'POST' ? apiOf(req) : null;
      let body = {};
      try { body = raw ? JSON.parse(raw) : {}; } catch { /* answered below */ }
      log({ method: req.method, url: req.url, api, headers: req.headers, body: raw });
      const path = req.url.split('?')[0];
      if (req.method === 'GET' && /\/models$/.test(path))
        return json(res, { object: 'list', data: [{ id: 'interop-model', object: 'model', created: 0, owned_by: 'interop' }], models: [] });
      if (/countTokens$|count_tokens$/.test(path)) return json(res, { totalTokens: 20, input_tokens: 20 });
      if (!api) return json(res, { error: { message: `no such route: ${req.method} ${path}` } }, 404);
      const conv = readers[api](body);
      n += 1;
      const streamed = api === 'gemini' ? path.includes(':stream') : undefined;
      if (conv.tools.length === 0) {
        const text = sideAnswer(api, body, raw);
        log({ answer: n, side: true, text });
        return writers[api](res, body, { text }, null, n, streamed);
      }
      const step = nextStep(conv);
      const cwd = worktreeIn(raw, repoName, worktrees);
      let call = step.tool ? toolCall(step.tool, conv.tools, cwd) : null;
      if (step.tool && !call) step.text = `No ${step.tool} tool among: ${conv.tools.map((t) => t.name).join(', ')}`;
      log({ answer: n, step, call, cwd, results: conv.results });
      writers[api](res, body, step, call, n, streamed);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, port, close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }) });
    });
  });
}
