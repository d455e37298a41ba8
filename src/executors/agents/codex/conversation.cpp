#include "executors/agents/codex/conversation.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "executors/agents/codex/base_command.h"
#include "executors/agents/codex/config.h"
#include "executors/prompt/language_preference.h"
#include "executors/sdd/prompt.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {

namespace {

using Json = nlohmann::ordered_json;

bool conversation_needs_language(std::string_view language) { return !language.empty() && language != "English"; }

// The parts present and not blank, trimmed, joined by a blank line.
std::optional<std::string> conversation_join(std::optional<std::string> first, std::optional<std::string> second) {
  std::string out;
  for (const auto* part : {&first, &second}) {
    if (!*part) continue;
    const std::string_view trimmed = utils::trim_whitespace(**part);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += trimmed;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string conversation_fill(std::string_view text, std::string_view language) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto mark = text.find("{language}", at);
    out += text.substr(at, mark - at);
    if (mark == std::string_view::npos) return out;
    out += language;
    at = mark + 10;
  }
}

constexpr std::string_view kConversationLanguageBlock =
    "\n\n"
    "[CRITICAL LANGUAGE REQUIREMENT \xE2\x80\x94 HIGHEST PRIORITY \xE2\x80\x94 NON-NEGOTIABLE]\n"
    "You MUST use {language} for every user-visible text artifact produced in this session.\n"
    "\n"
    "This includes ALL of the following:\n"
    "1. Assistant responses, status updates, error messages, commit messages, and PR descriptions.\n"
    "2. Reasoning summaries / thinking snippets that may be surfaced in the UI.\n"
    "3. Plan updates, todo items, approval-facing plan text, and similar tool-generated summaries.\n"
    "4. Compaction summaries, continuation context, and any resume metadata that may be shown to the model later.\n"
    "\n"
    "Only code, file paths, technical identifiers, API names, JSON keys, and terminal commands may remain in their "
    "original language.\n"
    "If conversation history, reasoning summaries, compaction output, or prior metadata appears in English, that DOES "
    "NOT change the requirement.\n"
    "Even after `/compact`, resume, or follow-up turns, you MUST continue using {language}.\n"
    "Before sending any visible text, self-check that it is written in {language}.";

constexpr std::string_view kConversationCompactLanguage =
    "Current required response language: {language}.\n"
    "When compacting this conversation, preserve that language requirement explicitly.\n"
    "Write the compaction summary in {language}.\n"
    "State clearly that all future assistant responses, reasoning summaries, plan updates, and todo items must "
    "remain in {language}.\n"
    "Do not switch the session back to English unless the required language is English.";

Json conversation_optional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

utils::json::Value NewConversationParams::to_json() const {
  Json j = Json::object();
  j["model"] = conversation_optional(model);
  j["modelProvider"] = conversation_optional(model_provider);
  j["profile"] = conversation_optional(profile);
  j["cwd"] = cwd;
  j["approvalPolicy"] = conversation_optional(approval_policy);
  j["sandbox"] = sandbox;
  j["config"] = config ? Json(*config) : Json(nullptr);
  if (mcp_servers && mcp_servers->get().is_object() && !mcp_servers->get().empty()) {
    if (!j["config"].is_object()) j["config"] = Json::object();
    for (const auto& [name, server] : mcp_servers->get().items()) j["config"]["mcp_servers." + name] = server;
  }
  j["baseInstructions"] = conversation_optional(base_instructions);
  if (developer_instructions) j["developerInstructions"] = *developer_instructions;
  if (compact_prompt) j["compactPrompt"] = *compact_prompt;
  j["includeApplyPatchTool"] = include_apply_patch_tool ? Json(*include_apply_patch_tool) : Json(nullptr);
  return utils::json::Value(std::move(j));
}

utils::json::Value NewConversationParams::to_thread_json() const {
  Json j = Json::object();
  if (model) j["model"] = *model;
  if (model_provider) j["modelProvider"] = *model_provider;
  j["cwd"] = cwd;
  if (approval_policy) j["approvalPolicy"] = *approval_policy;
  j["sandbox"] = sandbox;
  Json settings = config ? Json(*config) : Json::object();
  if (profile) settings["profile"] = *profile;
  if (compact_prompt) settings["compact_prompt"] = *compact_prompt;
  if (include_apply_patch_tool) settings["include_apply_patch_tool"] = *include_apply_patch_tool;
  if (mcp_servers && mcp_servers->get().is_object())
    for (const auto& [name, server] : mcp_servers->get().items()) settings["mcp_servers." + name] = server;
  if (!settings.empty()) j["config"] = std::move(settings);
  if (base_instructions) j["baseInstructions"] = *base_instructions;
  if (developer_instructions) j["developerInstructions"] = *developer_instructions;
  return utils::json::Value(std::move(j));
}

std::optional<std::string> compose_codex_developer_instructions(std::optional<std::string> instructions,
                                                                std::string_view language) {
  std::optional<std::string> block;
  if (conversation_needs_language(language))
    block = std::string(native_language_instruction(language)) + conversation_fill(kConversationLanguageBlock, language);
  return conversation_join(std::move(block), std::move(instructions));
}

std::optional<std::string> compose_codex_compact_prompt(std::optional<std::string> compact_prompt,
                                                        std::string_view language) {
  std::optional<std::string> text;
  if (conversation_needs_language(language)) text = conversation_fill(kConversationCompactLanguage, language);
  return conversation_join(std::move(text), std::move(compact_prompt));
}

std::expected<CommandBuilder, CommandBuildError> Codex::build_command_builder() const {
  std::vector<std::string> params{"app-server"};
  if (oss.value_or(false)) params.emplace_back("--oss");
  return apply_overrides(CommandBuilder(std::string(kCodexBaseCommand)).params(std::move(params)), cmd);
}

NewConversationParams Codex::build_new_conversation_params(const std::filesystem::path& cwd,
                                                           std::string_view language) const {
  NewConversationParams p;
  const SandboxMode mode = sandbox.value_or(SandboxMode::auto_);
  std::optional<std::string> default_policy;
  switch (mode) {
    case SandboxMode::auto_:
      p.sandbox = "workspace-write";
      default_policy = "on-request";
      break;
    case SandboxMode::read_only:
      p.sandbox = "read-only";
      break;
    case SandboxMode::workspace_write:
      p.sandbox = "workspace-write";
      break;
    case SandboxMode::danger_full_access:
      p.sandbox = "danger-full-access";
      break;
  }
  if (ask_for_approval) {
    switch (*ask_for_approval) {
      case AskForApproval::unless_trusted:
        p.approval_policy = "untrusted";
        break;
      case AskForApproval::on_failure:
        p.approval_policy = "on-failure";
        break;
      case AskForApproval::on_request:
        p.approval_policy = "on-request";
        break;
      case AskForApproval::never:
        p.approval_policy = "never";
        break;
    }
  } else {
    p.approval_policy = default_policy;
  }
  std::optional<std::string> instructions = developer_instructions;
  if (sdd.value_or(false))
    instructions = developer_instructions ? sdd::build_sdd_system_prompt() + "\n\n" + *developer_instructions
                                          : sdd::build_sdd_system_prompt();
  p.developer_instructions = compose_codex_developer_instructions(std::move(instructions), language);
  p.model = model;
  p.profile = profile;
  p.cwd = utils::utf8_lossy(cwd.string());
  std::map<std::string, std::string> config;
  static constexpr std::array<std::string_view, 4> kEfforts{"low", "medium", "high", "xhigh"};
  static constexpr std::array<std::string_view, 4> kSummaries{"auto", "concise", "detailed", "none"};
  if (model_reasoning_effort) config["model_reasoning_effort"] = kEfforts[static_cast<std::size_t>(*model_reasoning_effort)];
  if (model_reasoning_summary) config["model_reasoning_summary"] = kSummaries[static_cast<std::size_t>(*model_reasoning_summary)];
  if (model_reasoning_summary_format == ReasoningSummaryFormat::experimental)
    config["model_reasoning_summary_format"] = "experimental";
  if (!config.empty()) p.config = std::move(config);
  p.base_instructions = base_instructions;
  p.include_apply_patch_tool = include_apply_patch_tool;
  p.model_provider = model_provider;
  p.compact_prompt = compose_codex_compact_prompt(compact_prompt, language);
  return p;
}

}  // namespace zq::executors::agents::codex
