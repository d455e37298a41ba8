/*
 * Maps slash commands typed in a prompt to typed Codex commands and holds the command list and two
 * fixed prompt texts. parse hands the prompt to the shared slash-command parser, and the
 * constructor turns the resulting name and arguments into one alternative through from_call. A
 * name that from_call does not know becomes NotCodex, which parse turns into an empty result, so
 * callers of parse do not meet that alternative.
 */
#include "executors/agents/codex/slash_commands.h"

namespace zq::executors::agents::codex {

namespace {

// Names are compared exactly, including case. "plan" appears in codex_slash_commands but has no
// branch here, so it ends as NotCodex.
CodexSlashCommand from_call(const SlashCommandCall& call) {
  if (call.name == "init") return slash::Init{};
  // Empty arguments become an absent value instead of an empty text: "keep the API notes" is
  // carried along, while a bare compact holds nothing.
  if (call.name == "compact")
    return slash::Compact{call.arguments.empty() ? std::nullopt : std::optional<std::string>(call.arguments)};
  if (call.name == "status") return slash::Status{};
  if (call.name == "mcp") return slash::Mcp{};
  return slash::NotCodex{};
}

}  // namespace

// Delegates to the copy or move constructor, since from_call already returns a CodexSlashCommand;
// it does not call itself.
CodexSlashCommand::CodexSlashCommand(SlashCommandCall call) : CodexSlashCommand(from_call(call)) {}

std::optional<CodexSlashCommand> CodexSlashCommand::parse(std::string_view prompt) {
  auto command = parse_slash_command<CodexSlashCommand>(prompt);
  // An empty result therefore has two causes: the shared parser found no command, or it found one
  // that is not handled here. The check for a value has to come first, because the command is
  // dereferenced after it.
  if (command && std::holds_alternative<slash::NotCodex>(*command)) return std::nullopt;
  return command;
}

// Builds a new list on each call, in the order written here. It is separate from from_call, so
// adding a name here does not make parse recognise it.
std::vector<SlashCommandDescription> codex_slash_commands() {
  return {
      {"plan", "switch to plan mode for the current turn"},
      {"compact", "summarize conversation to prevent hitting the context limit"},
      {"init", "create an AGENTS.md file with instructions for Codex"},
      {"status", "show current session configuration and token usage"},
      {"mcp", "list configured MCP tools"},
  };
}

// The adjacent literals are joined into one line of text, so each piece but the last ends in a
// space to keep words apart. The view stays valid for the whole run because literals have static
// storage.
const std::string_view kPlanModeRules =
    "Plan mode rules: if the request is simple, respond with a short execution plan only. If the request is "
    "complex, produce a complete plan with phases, risks, verification, and a clear checklist of todos. After "
    "presenting the plan, stop and wait for approval before running commands, editing files, or continuing "
    "execution. Once approval is granted, keep the plan and todo progress updated as you work.";

// A raw literal, so line breaks, quotes and list dashes are part of the text exactly as they
// stand, including the final line break. A closing parenthesis directly followed by a double quote
// would end it early, so edits to the wording must avoid that pair.
const std::string_view kInitPrompt = R"(Generate a file named AGENTS.md that serves as a contributor guide for this repository.
Your goal is to produce a clear, concise, and well-structured document with descriptive headings and actionable explanations for each section.
Follow the outline below, but adapt as needed — add sections if relevant, and omit those that do not apply to this project.

Document Requirements

- Title the document "Repository Guidelines".
- Use Markdown headings (#, ##, etc.) for structure.
- Keep the document concise. 200-400 words is optimal.
- Keep explanations short, direct, and specific to this repository.
- Provide examples where helpful (commands, directory paths, naming patterns).
- Maintain a professional, instructional tone.

Recommended Sections

Project Structure & Module Organization

- Outline the project structure, including where the source code, tests, and assets are located.

Build, Test, and Development Commands

- List key commands for building, testing, and running locally (e.g., npm test, make build).
- Briefly explain what each command does.

Coding Style & Naming Conventions

- Specify indentation rules, language-specific style preferences, and naming patterns.
- Include any formatting or linting tools used.

Testing Guidelines

- Identify testing frameworks and coverage requirements.
- State test naming conventions and how to run tests.

Closed-Loop Verification (MANDATORY)

- Include a section titled "Closed-Loop Verification" with a verification matrix.
- The matrix maps file patterns to the commands that MUST be run after modifying those files.
- Example format: | Changed Files | Required Check | Command |
- Detect the project's actual test, lint, and check commands.
- State explicitly: "After completing ANY code change, you MUST proactively run all applicable verification checks. Do NOT wait for the user to ask."
- Include the workflow: implement → run checks → fix failures → only then mark complete.

Commit & Pull Request Guidelines

- Summarize commit message conventions found in the project's Git history.
- Outline pull request requirements (descriptions, linked issues, screenshots, etc.).

(Optional) Add other sections if relevant, such as Security & Configuration Tips, Architecture Overview, or Agent-Specific Instructions.
)";

}  // namespace zq::executors::agents::codex
