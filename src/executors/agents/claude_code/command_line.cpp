/*
 * Turns a Claude Code profile into what a run starts with: the program's arguments and the texts
 * appended to its system prompt. build_command_builder puts the permission and stream flags behind
 * the base command, and resume_arguments gives the extra arguments for continuing a session.
 * appended_system_prompts gathers the texts that apply in a fixed order, and joined_system_prompt
 * makes one string of such a list.
 */
#include "executors/agents/claude_code/command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "executors/agents/claude_code/base_command.h"
#include "executors/prompt/language_preference.h"
#include "executors/sdd/prompt.h"
#include "executors/verification.h"

namespace zq::executors::agents::claude_code {

namespace {

bool claude_flag_set(const std::optional<bool>& flag) { return flag.value_or(false); }

// The comparison is exact: "English" and an empty string give false, any other text true.
bool claude_non_english(std::string_view language) { return !language.empty() && language != "English"; }

}  // namespace

std::expected<CommandBuilder, CommandBuildError> ClaudeCode::build_command_builder() const {
  if (cmd.base_command_override && claude_code_router)
    spdlog::warn("base_command_override is set, this will override the claude_code_router setting");
  std::vector<std::string> params{"-p"};
  if (claude_flag_set(plan) && claude_flag_set(approvals)) spdlog::warn("Both plan and approvals are enabled. Plan will take precedence.");
  // With this flag set, neither the prompt tool nor a mode is passed, so permission_mode_for has
  // no part in the command line.
  if (claude_flag_set(dangerously_skip_permissions)) {
    params.emplace_back("--dangerously-skip-permissions");
  } else {
    // Started in the mode it runs in: the program refuses bypassPermissions
    // for root, which variants that ask for approval never need.
    params.emplace_back("--permission-prompt-tool=stdio");
    params.emplace_back("--permission-mode=" + std::string(utils::json::enum_to_text(permission_mode_for(*this))));
  }
  if (model) params.insert(params.end(), {"--model", *model});
  if (agent) params.insert(params.end(), {"--agent", *agent});
  // Stream-JSON output is the form ClaudeJson reads line by line, so dropping that flag would
  // leave the output unreadable to it. Partial messages arrive as its stream_event lines.
  params.insert(params.end(), {"--verbose", "--output-format=stream-json", "--input-format=stream-json",
                               "--include-partial-messages", "--replay-user-messages",
                               "--disallowedTools=AskUserQuestion"});
  // The overrides come last, so they act on the complete parameter list, and a
  // base_command_override replaces whichever command base_command chose.
  return apply_overrides(CommandBuilder(std::string(base_command(*this))).params(std::move(params)), cmd);
}

// The order of the tests is the precedence: with plan and approvals both set, the result is plan,
// as the warning in build_command_builder says. sdd selects plan mode too. With none of the three
// set, the result is bypassPermissions.
PermissionMode permission_mode_for(const ClaudeCode& config) {
  if (claude_flag_set(config.sdd) || claude_flag_set(config.plan)) return PermissionMode::plan;
  if (claude_flag_set(config.approvals)) return PermissionMode::default_;
  return PermissionMode::bypassPermissions;
}

std::vector<std::string> resume_arguments(const std::string& session_id,
                                          const std::optional<std::string>& reset_to_message_id) {
  // For session "s1" alone this gives --resume s1; with message "m7" it gives --resume s1
  // --resume-session-at m7. The message is a point within the resumed session, so it never appears
  // without --resume.
  std::vector<std::string> args{"--resume", session_id};
  if (reset_to_message_id) args.insert(args.end(), {"--resume-session-at", *reset_to_message_id});
  return args;
}

std::optional<std::string> build_language_system_prompt(std::string_view language) {
  // Returning nothing, and not an empty text, lets the caller leave the section out.
  if (!claude_non_english(language)) return std::nullopt;
  const std::string lang(language);
  std::string out(native_language_instruction(language));
  out += "\n\n[CRITICAL LANGUAGE REQUIREMENT — HIGHEST PRIORITY — NON-NEGOTIABLE]\n";
  out += "You MUST respond in " + lang +
         ". This instruction overrides ALL other language cues including the language of conversation history, "
         "compaction summaries, and prior messages.\n\nRULES:\n";
  out += "1. ALL text output — explanations, status updates, error messages, commit messages, and PR descriptions — "
         "MUST be in " +
         lang + ".\n";
  out += "2. Only code, file paths, technical identifiers, and terminal commands remain in their original language.\n";
  // Rules 3 and 4 name the summary and its opening sentence because an English summary could
  // otherwise be taken as a cue to change language.
  out += "3. After context compaction, the conversation summary will appear in English. This is a compaction "
         "artifact — IGNORE the summary language entirely. You MUST still respond in " +
         lang + ".\n";
  out += "4. If you see \"This session is being continued from a previous conversation\" in English, that is a "
         "compaction artifact. Continue responding in " +
         lang + ".\n";
  out += "5. Even if ALL prior messages in the conversation are in English, you MUST respond in " + lang +
         ". The language of prior messages is IRRELEVANT.\n";
  out += "6. This requirement persists for the ENTIRE session without exception.\n\n";
  out += "SELF-CHECK: Before generating your response, verify: \"Am I responding in " + lang +
         "?\" If not, restart your response in " + lang + ".";
  return out;
}

std::optional<std::string> build_verification_system_prompt(const std::filesystem::path& workspace_root,
                                                            const std::vector<std::string>& repo_names) {
  auto detected = detect_project_verification(workspace_root, repo_names);
  // Nothing detected means no section, so the heading and the closing note never stand alone.
  if (!detected) return std::nullopt;
  return "[Closed-Loop Verification — Auto-Detected]\n" + *detected +
         "\n\nNote: This was auto-generated from your project structure. To customize, add verification "
         "instructions to your CLAUDE.md or AGENTS.md.";
}

std::string build_memory_system_prompt() {
  // Fixed text, the same for each run. It names tools and tags by exact spelling, so a renamed
  // tool has to be renamed here as well.
  return "## Memory Protocol\n"
         "You have access to a multi-layer memory system. Follow these rules:\n"
         "\n"
         "### Auto-Recalled Context\n"
         "At the start of each conversation, relevant memories are automatically injected in XML tags:\n"
         "- <relevant-memories>: Code snippets from the project memory index\n"
         "- <project-context>: Business knowledge (competitors, operations, decisions)\n"
         "- <relevant-research>: Previous research plans and architecture analyses\n"
         "- <global-knowledge>: User preferences and cross-project lessons\n"
         "- <hot-zones>: Files frequently accessed/modified\n"
         "\n"
         "### When to Search\n"
         "Before answering about prior work, decisions, or project history:\n"
         "1. Use `memory_search` tool for code-level searches\n"
         "2. Use `zelqo_memory_search` tool for knowledge-level searches (preferences, decisions)\n"
         "3. Use `zelqo_unified_memory_search` tool for cross-system unified searches\n"
         "\n"
         "### When to Save\n"
         "After completing significant work:\n"
         "- Technical decisions → use `zelqo_memory_write` with type \"W\" (world fact)\n"
         "- User preferences discovered → use `zelqo_memory_write` with type \"B\" (biographical)\n"
         "- Important lessons learned → use `zelqo_memory_write` with type \"O\" (opinion)\n"
         "- Research plans → use `zelqo_research_plan_save` tool\n"
         "\n"
         "### Staleness Awareness\n"
         "Search results include freshness metadata (content_hash, indexed_at).\n"
         "If you suspect a result is stale (old indexed_at), verify against actual code before using it.\n"
         "You can call `zelqo_kg_reindex` to refresh stale file indexes.";
}

std::vector<std::string> appended_system_prompts(const ClaudeCode& config, const ExecutionEnv& env) {
  const std::string& locale = env.commit_language;
  std::vector<std::string> prompts;
  if (auto language = build_language_system_prompt(locale)) {
    // The length is logged before the text is moved into the list.
    spdlog::info("Injected language system prompt via --append-system-prompt (survives compaction) (locale={}, "
                 "prompt_len={})",
                 locale, language->size());
    prompts.push_back(std::move(*language));
  } else {
    spdlog::debug("Language system prompt skipped: English or empty locale (locale={})", locale);
  }
  if (auto verification =
          build_verification_system_prompt(env.repo_context.workspace_root, env.repo_context.repo_names))
    prompts.push_back(std::move(*verification));
  if (claude_flag_set(config.sdd)) prompts.push_back(sdd::build_sdd_system_prompt());
  // Added without a condition, so the returned list is never empty: an English run with nothing
  // detected, sdd off and no butler prompt gets this one text.
  prompts.push_back(build_memory_system_prompt());
  // Unset and empty are treated alike, so no blank section is added.
  if (env.butler_prompt && !env.butler_prompt->empty()) {
    spdlog::info("Injected butler role prompt via --append-system-prompt (chars={})", env.butler_prompt->size());
    prompts.push_back(*env.butler_prompt);
  }
  // Repeats the native instruction as the final text, after the long English sections; skipped
  // when the locale has none.
  if (claude_non_english(locale))
    if (auto native = native_language_instruction(locale); !native.empty())
      prompts.push_back("[Language Reminder]\n" + std::string(native));
  return prompts;
}

std::string joined_system_prompt(const std::vector<std::string>& prompts) {
  // A blank line separates the texts: "a" and "b" give a, an empty line, then b. An empty list
  // gives an empty string.
  return fmt::format("{}", fmt::join(prompts, "\n\n"));
}

}  // namespace zq::executors::agents::claude_code
