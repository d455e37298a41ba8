#include "executors/prompt/skill_context.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <optional>

#include "executors/prompt/backend_url.h"
#include "utils/text/regex.h"

namespace zq::executors {

namespace {

// ---- detection patterns; word boundaries apply to the Latin alternatives only ----

constexpr std::string_view kCreationPattern =
    R"re((?i)(?:\b(?:create[\s_-]?skill|develop[\s_-]?skill|build[\s_-]?skill|scaffold|skill_id|registerTool|register[\s_-]?tool)\b|\b(?:create|develop|build|make|write)\b.{0,60}\b(?:skill|plugin|extension)\b|\b(?:integrate|connect|hook[\s_-]?up)\b.{0,60}\b(?:skill|plugin|extension)\b|(?:创建|开发|新建|写|做|搭建|集成|对接|接入).{0,60}(?:技能|插件|扩展|工具)|(?:建立|開發|新增|寫|做|搭建|整合|對接|接入).{0,60}(?:技能|外掛|擴充|工具)|(?:スキル|プラグイン|ツール|拡張機能).{0,30}(?:作成|開発|構築|作る|作って|ビルド)|(?:作成|開発|構築|連携|統合).{0,60}(?:スキル|プラグイン|ツール|拡張機能)|(?:스킬|플러그인|도구|확장\s?기능).{0,30}(?:만들|개발|구축|생성|작성)|(?:만들|개발|구축|생성|연동|통합).{0,60}(?:스킬|플러그인|도구|확장\s?기능)|\b(?:crear|desarrollar|construir|hacer|integrar|conectar)\b.{0,60}\b(?:skill|habilidad|plugin|extensi[oó]n|herramienta)\b|\b(?:cr[eé]er|d[eé]velopper|construire|faire|int[eé]grer|connecter)\b.{0,60}\b(?:skill|comp[eé]tence|plugin|extension|outil)\b|zelqo\.plugin))re";

constexpr std::string_view kAppSkillPattern =
    R"re((?i)(?:\b(?:app[\s_-]?skill|ui[\s_-]?panel|iframe|postmessage|appui|icon\.svg|sqlite)\b|应用技能|应用面板|带界面的技能|可视化面板|應用技能|應用面板|帶介面的技能|視覺化面板|アプリスキル|UIパネル|アプリケーションスキル|앱\s?스킬|UI\s?패널|애플리케이션\s?스킬|\b(?:habilidad[\s_-]?de[\s_-]?app|panel[\s_-]?ui)\b|\b(?:comp[eé]tence[\s_-]?app|panneau[\s_-]?ui)\b))re";

constexpr std::string_view kCanvasPattern =
    R"re((?i)(?:\b(?:canvas[\s_-]?editor|pencil[\s_-]?design|canvas-editor|excalidraw|mcptransport|wasm[\s_-]?unsafe)\b|画布|画布编辑器|白板|畫布|畫布編輯器|白板|キャンバス|キャンバスエディタ|ホワイトボード|캔버스|캔버스\s?에디터|화이트보드|\b(?:editor[\s_-]?de[\s_-]?lienzo|lienzo)\b|\b(?:[eé]diteur[\s_-]?de[\s_-]?canevas|canevas|tableau[\s_-]?blanc)\b))re";

constexpr std::string_view kPythonPattern =
    R"re((?i)(?:\b(?:python[\s_-]?skill|main\.py|requirements\.txt|ndjson|data[\s_-]?science|machine[\s_-]?learning)\b|python技能|数据科学|机器学习|数据分析技能|python技能|資料科學|機器學習|資料分析技能|Python\s?スキル|データサイエンス|機械学習|データ分析|파이썬\s?스킬|데이터\s?사이언스|머신\s?러닝|데이터\s?분석|\b(?:ciencia[\s_-]?de[\s_-]?datos|aprendizaje[\s_-]?autom[aá]tico)\b|\b(?:science[\s_-]?des[\s_-]?donn[eé]es|apprentissage[\s_-]?automatique)\b))re";

constexpr std::string_view kCapabilityPattern =
    R"re((?i)(?:\b(?:tts|text[\s_-]?to[\s_-]?speech|image[\s_-]?gen(?:eration)?|ai[\s_-]?capabilities|elevenlabs|stable[\s_-]?diffusion)\b|语音合成|图片生成|文字转语音|AI能力|图像生成|語音合成|圖片生成|文字轉語音|AI能力|圖像生成|音声合成|画像生成|テキスト読み上げ|AI機能|음성\s?합성|이미지\s?생성|텍스트\s?음성\s?변환|AI\s?기능|\b(?:s[ií]ntesis[\s_-]?de[\s_-]?voz|generaci[oó]n[\s_-]?de[\s_-]?im[aá]genes)\b|\b(?:synth[eè]se[\s_-]?vocale|g[eé]n[eé]ration[\s_-]?d'?images)\b))re";

constexpr std::string_view kThemePattern =
    R"re((?i)(?:\b(?:theme|color[\s_-]?scheme|decoration|custom[\s_-]?css|mascot|__apply_theme)\b|主题|配色|颜色|字体|装饰|皮肤|主題|配色|顏色|字體|裝飾|皮膚|テーマ|配色|カラースキーム|フォント|デコレーション|테마|배색|컬러\s?스킴|폰트|색상|장식|\b(?:tema|esquema[\s_-]?de[\s_-]?colores|decoraci[oó]n|fuente)\b|\b(?:th[eè]me|sch[eé]ma[\s_-]?de[\s_-]?couleurs|d[eé]coration|police)\b))re";

enum class SkillPattern { creation, app_skill, canvas, python, capability, theme };

bool skill_pattern_matches(SkillPattern which, std::string_view prompt) {
  // Compiled together on the first use of any; a function-local static is
  // initialised once even under concurrent first calls.
  static const std::array<utils::Regex, 6> compiled{
      utils::Regex::compile_builtin(kCreationPattern),   utils::Regex::compile_builtin(kAppSkillPattern),
      utils::Regex::compile_builtin(kCanvasPattern),     utils::Regex::compile_builtin(kPythonPattern),
      utils::Regex::compile_builtin(kCapabilityPattern), utils::Regex::compile_builtin(kThemePattern)};
  return compiled[static_cast<std::size_t>(which)].is_match(prompt);
}

// ---- rule blocks; "{port}" stands for the local API's port ----

constexpr std::string_view kBaseBlock = R"block(
[Zelqo Skill Platform]
A dynamic skill platform runs beside you. When a task needs a capability your built-in tools lack (video or animation generation, image processing, data analysis, PDF generation, anything that needs external npm or pip packages), use the platform instead of writing one-off code.
API base: http://127.0.0.1:{port}
Call it with curl and pass --noproxy 127.0.0.1 to bypass any proxy settings. Every request carries the header "Authorization: Bearer $ZELQO_API_TOKEN" (the variable is in your environment); send it as -H "Authorization: Bearer $ZELQO_API_TOKEN" and never print its value.

Workflow (by priority — always search before creating):

Step 1 — Search existing skills across all sources:
  curl --noproxy 127.0.0.1 -s -X POST http://127.0.0.1:{port}/api/skills/search -H "Authorization: Bearer $ZELQO_API_TOKEN" -H "Content-Type: application/json" -d '{"query":"<keyword describing the capability>","limit":10}'
  The reply is an array of SkillSearchResult sorted by priority (user-created, then official, then marketplace), each with "skill_id", "installed", "enabled", "tools", "config_required", "package_id".

Step 2 — Handle search results:
  (a) installed and enabled: use its tools directly (Step 3).
  (b) installed but not enabled: POST http://127.0.0.1:{port}/api/skills/{skill_id}/enable, then POST http://127.0.0.1:{port}/api/skills/reload with the JSON body {"config":{}}.
  (c) marketplace result (installed false): POST http://127.0.0.1:{port}/api/skills/auto-install with {"package_id":"<package_id>"}; when config_required is true afterwards, tell the user "Go to Settings > Skills to configure."
  (d) no match: create a new skill. Follow the [Skill Creation Rules] block when present; otherwise quick-create with POST http://127.0.0.1:{port}/api/skills/create and the members "skill_id" (kebab-case), "name", "runtime":"typescript", "scope":"global", "tools", "dependencies", "i18n" (a "zh-Hans" name and description) and "configSchema" (an "apiKey" string property), then reload as in (b).
  Quick rules: kebab-case skill_id; snake_case tool names; name a skill by its capability, not a brand; API keys go through skill accounts (accountsEnabled=true), never hard-coded and never in environment variables; skills live in ~/.zelqo/extensions/ (global) or .zelqo/extensions/ (project), never in packages/skill-host/extensions/ (bundled system skills only).

Step 3 — Execute tool:
  curl --noproxy 127.0.0.1 -s -X POST http://127.0.0.1:{port}/api/skills/tools/execute -H "Authorization: Bearer $ZELQO_API_TOKEN" -H "Content-Type: application/json" -d '{"tool_name":"<tool>","params":{}}'

Tools that run longer than 30 s: POST http://127.0.0.1:{port}/api/skills/tools/execute-async with the same body; it returns "executionId" and "status":"running". Then poll GET http://127.0.0.1:{port}/api/skills/tools/executions/{executionId}, which returns the status ("running", "completed" or "failed") and the result when done.)block";

constexpr std::string_view kCreationBlock = R"block(
[Skill Creation Rules]
Create a skill with POST http://127.0.0.1:{port}/api/skills/create and the members:
  "skill_id" (kebab-case), "name", "runtime" ("typescript" or "python"), "scope":"global", "tools", "dependencies", "accountsEnabled":true, "configSchema" (an object schema with an "apiKey" string property) and "i18n".
The create endpoint returns "existing_alternatives": prefer an existing skill over creating a duplicate.
Afterwards reload: POST http://127.0.0.1:{port}/api/skills/reload with {"config":{}}.
Naming: kebab-case skill_id such as "image-classifier"; snake_case tool names such as "classify_image"; name by capability, not brand.
Credentials: business platform keys go through skill accounts (accountsEnabled true), never hard-coded and never in environment variables; AI vendor keys (OpenAI, ElevenLabs and the like) go through provider registration.
Location: ~/.zelqo/extensions/ (global) or .zelqo/extensions/ (project); never packages/skill-host/extensions/.
"configSchema" values are stored in skill_configs.config_json and read at run time through api.pluginConfig in TypeScript skills.
Implementations larger than 5 KB go to a file named by "implementation_file" instead of "implementation".
Always pass "i18n"; supported locales: zh-Hans, zh-Hant, ja, ko, es, fr. English uses the top-level name and description.)block";

constexpr std::string_view kAppSkillBlock = R"block(
[App Skill Creation Rules]
An app skill shows its own UI panel. Required files: "index.ts", "ui/index.html", "ui/icon.svg" (at least 24x24).
"zelqo.plugin.json" must declare "appUI": {"enabled": true, "entry": "ui/index.html", "icon": "ui/icon.svg", "iconLabel": "<label>", "width": "full" | "sidebar" | <pixels>}, and optionally "database": {"type": "sqlite"}.
Message protocol with the host: on load send {"type":"zelqo:ready"} to the parent window; receive "zelqo:init" with skillId, apiBaseUrl and theme; use "zelqo:db-query" for SQLite access and "zelqo:rpc-request" to call registered tools.
SQL migrations go in "sql/001-init.sql" and further numbered files, executed in alphabetical order.)block";

constexpr std::string_view kCanvasBlock = R"block(
[Canvas / Pencil Editor Skill Rules]
A canvas skill embeds a visual editor as an app-skill panel. "zelqo.plugin.json" declares "capabilities": ["canvas-editor"], which enables the content-security allowances wasm-unsafe-eval, worker-src, frame-src and child-src.
Attach MCP tools through "mcpTransport": either {"type": "stdio", "command": "...", "args": [...]} or {"type": "http", "url": "...", "headers": {...}}.
Command paths may be home-relative ("~/path"), absolute, or relative to the skill directory ("./"); leave off the ".exe" suffix on Windows.
Loading order: register() (the panel), then mcpTransport detection, then initMcpSkills() (MCP tools appended).)block";

constexpr std::string_view kPythonBlock = R"block(
[Python Skill Creation Rules]
Python skills run as a subprocess that speaks NDJSON over standard input and output.
Required files: "main.py", "zelqo.plugin.json", "requirements.txt". The manifest member "python": {"enabled": true, "entry": "main.py"}; the create payload has "runtime": "python".
Protocol: write one line {"type":"register_tool","name":"...","parameters":{...}} per tool, then {"type":"ready","skillId":"..."}; then read JSON-RPC 2.0 requests from standard input and write the responses to standard output, flushing after every write.)block";

constexpr std::string_view kCapabilityBlock = R"block(
[Capability Awareness]
Before complex creative tasks, call the "__ai_capabilities" tool to discover every provider of each capability (tts, image-gen, stock-footage and others), then call the providers' own tools.
When a capability is unavailable, note briefly "To enable [capability], configure a provider in Settings > Skills > Providers" and continue with the best alternative.
Among several providers prefer those with has_api_key=true, and choose by quality, speed and cost.)block";

constexpr std::string_view kThemeBlock = R"block(
[Theme Customization]
Tools:
  "__apply_theme": apply a complete "ThemeCustomization" JSON. Colors are HSL triples without the hsl() wrapper, such as "330 70% 50%"; fonts are Google Fonts family names; "decorations" is an array of DecorationElement with the slots SidebarMascot, CornerTopLeft, CornerTopRight, CornerBottomLeft, CornerBottomRight, BackgroundPattern; "custom_css" is scoped to ".new-design".
  "__reset_theme": restore the defaults.
  "__upload_theme_image": upload a base64 image for decorations.
To generate a theme:
  1. Choose a cohesive HSL colour scheme.
  2. Pick matching Google Fonts.
  3. Make decorations as inline SVG, or generate images and upload them with "__upload_theme_image".
  4. Add CSS animations in custom_css.
  5. Apply everything with one "__apply_theme" call carrying the complete JSON.)block";

std::string with_port(std::string_view block, std::string_view port) {
  constexpr std::string_view kPlaceholder = "{port}";
  std::string out;
  for (std::size_t at = 0;;) {
    const auto found = block.find(kPlaceholder, at);
    out += block.substr(at, found - at);
    if (found == std::string_view::npos) return out;
    out += port;
    at = found + kPlaceholder.size();
  }
}

// The URL's explicit port, else the default of its special scheme, as the
// WHATWG URL rules give them; nothing for an address that does not parse.
std::optional<unsigned> port_or_known_default(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  };
  if (auto port = part(CURLUPART_PORT)) return static_cast<unsigned>(std::stoul(*port));
  const std::string scheme = part(CURLUPART_SCHEME).value_or("");
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

SkillContextFlags detect_skill_context_flags(std::string_view prompt) {
  SkillContextFlags flags;
  flags.needs_canvas = skill_pattern_matches(SkillPattern::canvas, prompt);
  if (flags.needs_canvas) {
    flags.needs_app_skill = true;
    flags.needs_python = skill_pattern_matches(SkillPattern::python, prompt);
    flags.needs_creation = true;
  } else {
    flags.needs_app_skill = skill_pattern_matches(SkillPattern::app_skill, prompt);
    flags.needs_python = skill_pattern_matches(SkillPattern::python, prompt);
    flags.needs_creation = flags.needs_app_skill || flags.needs_python || skill_pattern_matches(SkillPattern::creation, prompt);
  }
  flags.needs_capability = skill_pattern_matches(SkillPattern::capability, prompt);
  flags.needs_theme = skill_pattern_matches(SkillPattern::theme, prompt);
  return flags;
}

std::string build_skill_context_prompt(std::string_view port, const SkillContextFlags& flags) {
  std::string out = with_port(kBaseBlock, port);
  const auto add = [&](bool wanted, std::string_view block) {
    if (!wanted) return;
    out += '\n';
    out += block;
  };
  if (flags.needs_creation) {
    out += '\n';
    out += with_port(kCreationBlock, port);
  }
  add(flags.needs_app_skill, kAppSkillBlock);
  add(flags.needs_canvas, kCanvasBlock);
  add(flags.needs_python, kPythonBlock);
  add(flags.needs_capability, kCapabilityBlock);
  add(flags.needs_theme, kThemeBlock);
  return out;
}

std::string inject_skill_context_with_env(std::string_view prompt, const ExecutionEnv& env) {
  const auto base = resolve_backend_base_url(&env);
  const auto port = base ? port_or_known_default(*base) : std::nullopt;
  if (!port) {
    spdlog::debug("Skill context injection skipped: backend port unavailable");
    return std::string(prompt);
  }
  const std::string port_text = std::to_string(*port);
  const SkillContextFlags flags = detect_skill_context_flags(prompt);
  const std::string block = build_skill_context_prompt(port_text, flags);
  spdlog::info(
      "Skill context injection: detected layers and injected (port={}, needs_creation={}, needs_app_skill={}, "
      "needs_canvas={}, needs_python={}, needs_capability={}, needs_theme={}, injected_chars={})",
      port_text, flags.needs_creation, flags.needs_app_skill, flags.needs_canvas, flags.needs_python,
      flags.needs_capability, flags.needs_theme, block.size());
  return std::string(prompt) + block;
}

}  // namespace zq::executors
