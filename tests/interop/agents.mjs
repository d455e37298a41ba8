// The agent programs the interop run drives: for each, its executor, the
// versions installed from the lockfile, the program each version starts as
// (a package that ships a native binary starts as that binary), and how it
// is pointed at the run's model service: its own base-address setting or
// configuration in the run's HOME, with a dummy key.
import fs from 'node:fs';
import path from 'node:path';

const KEY = 'interop-dummy-key';

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const claudeQuiet = (run) => ({ IS_SANDBOX: '1', DISABLE_AUTOUPDATER: '1', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
  CLAUDE_CODE_TMPDIR: run.dir('tmp') });

export const AGENTS = {
  'claude-code': {
    executor: 'CLAUDE_CODE',
    versions: {
      '2.1.45': 'claude-code-2.1.45/cli.js',
      '2.1.328': '@anthropic-ai/claude-code-linux-x64/claude',
    },
    // The CLI refuses to skip permissions for root unless told it runs in a
    // sandbox, as this run does. The dummy key goes as a bearer token: with an
    // API key Zelqo warns (rightly) that the subscription is not used.
    // Its own temporary files go under /tmp whatever TMPDIR says, unless CLAUDE_CODE_TMPDIR names a place.
    env: (url, run) => ({ ANTHROPIC_BASE_URL: url, ANTHROPIC_AUTH_TOKEN: KEY, ...claudeQuiet(run) }),
    noAuthEnv: (run) => claudeQuiet(run),
  },
  codex: {
    executor: 'CODEX',
    versions: {
      '0.98.0': 'codex-0.98.0/bin/codex.js',
      '0.169.0': 'codex-0.169.0/bin/codex.js',
    },
    // A model each version knows, so that it offers its own file-edit tool.
    prepare(run, home) {
      const model = run.version === '0.98.0' ? 'gpt-5.1-codex' : 'gpt-5.5';
      write(path.join(home, '.codex/config.toml'), [
        `model = "${model}"`, 'model_provider = "interop"', 'check_for_update_on_startup = false', '',
        '[model_providers.interop]', 'name = "interop"', `base_url = "${run.model.url}/v1"`,
        'env_key = "INTEROP_API_KEY"', 'wire_api = "responses"', ''].join('\n'));
    },
    // Its built-in provider's address too: it refreshes its model list there.
    env: (url) => ({ INTEROP_API_KEY: KEY, OPENAI_BASE_URL: `${url}/v1` }),
  },
  gemini: {
    executor: 'GEMINI',
    versions: { '0.61.0': 'gemini-cli-0.61.0/bundle/gemini.js' },
    prepare(run, home) {
      const settings = JSON.stringify({ security: { auth: { selectedType: 'gemini-api-key' } } });
      write(path.join(home, '.gemini/settings.json'), settings);
      write(path.join(run.dir('noauth-home'), '.gemini/settings.json'), settings);
    },
    env: (url) => ({ GEMINI_API_KEY: KEY, GOOGLE_GEMINI_BASE_URL: url }),
  },
  'qwen-code': {
    executor: 'QWEN_CODE',
    versions: { '0.24.4': 'qwen-code-0.24.4/cli-entry.js' },
    prepare(run, home) {
      const settings = JSON.stringify({ security: { auth: { selectedType: 'openai' } }, model: { name: 'interop-model' } });
      write(path.join(home, '.qwen/settings.json'), settings);
      write(path.join(run.dir('noauth-home'), '.qwen/settings.json'), settings);
    },
    env: (url) => ({ OPENAI_API_KEY: KEY, OPENAI_BASE_URL: `${url}/v1`, OPENAI_MODEL: 'interop-model' }),
  },
  opencode: {
    executor: 'OPENCODE',
    versions: { '1.18.33': 'opencode-linux-x64/bin/opencode' },
    prepare(run, home) {
      write(path.join(home, '.config/opencode/opencode.json'), JSON.stringify({
        provider: { interop: { npm: '@ai-sdk/openai-compatible', name: 'Interop',
          options: { baseURL: `${run.model.url}/v1`, apiKey: KEY },
          models: { 'interop-model': { name: 'Interop model', limit: { context: 100000, output: 8000 } } } } },
        model: 'interop/interop-model', autoupdate: false, share: 'disabled' }));
    },
    env: () => ({ OPENCODE_DISABLE_AUTOUPDATE: '1' }),
    // With no provider set up it uses its makers' free service, over the
    // network: offline there is no missing sign-in to show.
    noAuthSkipped: 'without a provider it falls back to its own free online service, so no sign-in is missing',
  },
  droid: {
    executor: 'DROID',
    versions: { '0.225.2': 'droid-0.225.2/bin/droid' },
    args: ['exec'],  // its base command is `droid exec`
    // A custom model of its settings, named by the variant.
    prepare(run, home) {
      write(path.join(home, '.factory/settings.json'), JSON.stringify({ customModels: [{ model: 'interop-model',
        displayName: 'Interop', baseUrl: `${run.model.url}/v1`, apiKey: KEY, provider: 'generic-chat-completion-api',
        maxOutputTokens: 8000 }] }));
    },
    config: { model: 'custom:interop-model' },
    // `droid exec` asks no one: its runs take no approvals.
    approvalVariant: null,
    env: () => ({}),
  },
  copilot: {
    executor: 'COPILOT',
    // Its npm loader needs a newer Node.js than Debian's: the native program runs.
    versions: {
      '0.0.403': '@github/copilot-linux-x64/copilot',
      '1.0.102': 'copilot-1.0.102/node_modules/@github/copilot-linux-x64/copilot',
    },
    approvalConfig: { allow_all_tools: false },
    blocked: 'no model service of its own can be named: its alternative providers (COPILOT_ENABLE_ALT_PROVIDERS with ' +
      'OPENAI_BASE_URL or COPILOT_API_URL) still ask for a GitHub OAuth token or a Copilot HMAC key',
    env: () => ({ COPILOT_AUTO_UPDATE: 'false' }),
    noAuthEnv: () => ({ COPILOT_AUTO_UPDATE: 'false' }),
  },
};

export function runsOf(names) {
  const chosen = names.length ? names : Object.keys(AGENTS);
  const runs = [];
  for (const name of chosen) {
    const [agent, only] = name.split('@');
    if (!AGENTS[agent]) throw new Error(`no such agent: ${agent} (known: ${Object.keys(AGENTS).join(', ')})`);
    for (const version of Object.keys(AGENTS[agent].versions))
      if (!only || only === version) runs.push({ agent, version, spec: AGENTS[agent] });
  }
  return runs;
}

export { write, KEY };
