// A stand-in for the coding-agent program the code index asks for summaries
// and searches: installed as "claude" on the backend's PATH, it answers each
// prompt (its last argument) in the shape the index expects. While the file
// named by FAKE_SUMMARY_GATE is missing it waits, so a test can watch a
// build in progress before letting it finish.
import { existsSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';

const prompt = process.argv.at(-1) ?? '';
const gate = process.env.FAKE_SUMMARY_GATE;
while (gate && !existsSync(gate)) await delay(50);

// The 1-based numbers of the "=== FILE n : path ===" sections.
const files = [...prompt.matchAll(/=== FILE (\d+) : (\S+) ===/g)].map((m) => ({ n: m[1], path: m[2] }));

function answer() {
  if (prompt.includes('PURPOSE summary'))
    return JSON.stringify(Object.fromEntries(files.map((f) => [f.n, [`Does the work of ${f.path}`]])));
  if (prompt.includes('Summarize each source file'))
    return JSON.stringify(Object.fromEntries(files.map((f) => [f.n, `The program's entry point in ${f.path}`])));
  if (prompt.includes('Generate a concise description')) return 'The sources of the program.';
  if (prompt.includes('"selected_modules"')) {
    const listed = prompt.split('Modules:\n')[1]?.split('\n\n')[0] ?? '';
    const names = [...listed.matchAll(/^- \*\*(.+?)\*\*:/gm)].map((m) => m[1]);
    return JSON.stringify({ thinking: 'The entry point is in the sources.', selected_modules: names });
  }
  if (prompt.includes('"node_list"')) {
    const ids = [...new Set([...prompt.matchAll(/"node_id":\s*"([^"]+)"/g)].map((m) => m[1]))];
    return JSON.stringify({ thinking: 'These nodes hold the entry point.', node_list: ids });
  }
  return '';
}

process.stdout.write(answer() + '\n');
