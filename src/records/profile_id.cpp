/*
 * Converts agents, modes and profile references to text and back. Reading a profile sends its
 * agent through the lenient de_base_coding_agent_kebab, while writing uses the agent's exact key,
 * so a loose spelling comes back out normalized. A set mode wins over the variant, both in the
 * lookup key and in the effective mode.
 */
#include "records/profile_id.h"

#include <fmt/format.h>

namespace zq::executors {

std::string_view to_string(BaseCodingAgent agent) {
  return utils::json::TextCodec<BaseCodingAgent>::to_text(agent);
}

std::expected<BaseCodingAgent, std::string> de_base_coding_agent_kebab(std::string_view text) {
  std::string normalized(text);
  // Folds ASCII letters by range, independent of locale; other bytes stay as they are.
  for (char& c : normalized) {
    if (c == '-') c = '_';
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The table holds "CURSOR" as its own row, so "cursor" becomes "CURSOR" and yields CURSOR_AGENT.
  for (const auto& t : kBaseCodingAgentTexts)
    if (t.text == normalized) return t.value;
  return std::unexpected(fmt::format("unknown executor '{}' (normalized to '{}')", text, normalized));
}

std::string_view to_string(UnifiedAgentMode mode) { return utils::json::enum_to_text(mode); }

UnifiedAgentMode from_legacy_variant(std::string_view variant) {
  if (variant == "PLAN") return UnifiedAgentMode::PLAN;
  if (variant == "SDD") return UnifiedAgentMode::SDD;
  if (variant == "APPROVALS") return UnifiedAgentMode::APPROVALS;
  return UnifiedAgentMode::DEFAULT;
}

ExecutorProfileId ExecutorProfileId::for_agent(BaseCodingAgent agent) {
  return ExecutorProfileId{.executor = agent, .variant = {}, .mode = {}, .model_id = {}};
}

std::string ExecutorProfileId::resolved_variant_key() const {
  if (mode) return std::string(to_string(*mode));
  if (variant) return *variant;
  return "DEFAULT";
}

UnifiedAgentMode ExecutorProfileId::effective_mode() const {
  if (mode) return *mode;
  // A variant such as "OPUS" keeps its own lookup key but runs in DEFAULT mode.
  if (variant) return from_legacy_variant(*variant);
  return UnifiedAgentMode::DEFAULT;
}

std::string to_string(const ExecutorProfileId& profile) {
  std::string out(to_string(profile.executor));
  if (profile.variant) out += ":" + *profile.variant;
  return out;
}

}  // namespace zq::executors

namespace zq::utils::json {

using executors::ExecutorProfileId;

void Codec<ExecutorProfileId>::write(Writer& w, const ExecutorProfileId& v) {
  w.begin_object();
  w.key("executor");
  json::write(w, v.executor);
  if (v.variant) {
    w.key("variant");
    w.string(*v.variant);
  }
  if (v.mode) {
    w.key("mode");
    json::write(w, *v.mode);
  }
  if (v.model_id) {
    w.key("model_id");
    w.string(*v.model_id);
  }
  w.end_object();
}

ExecutorProfileId Codec<ExecutorProfileId>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::object) ctx.invalid_type(n, "struct ExecutorProfileId");
  ExecutorProfileId out;
  bool has_executor = false, has_variant = false, has_mode = false, has_model = false;
  // The reader relies on ctx.fail not returning: `*agent` below is read with no further check.
  const auto once = [&](bool& seen, std::string_view key) {
    if (seen) ctx.fail(fmt::format("duplicate field `{}`", key));
    seen = true;
  };
  for (const auto& [key, value] : n.members) {
    if (key == "executor" || key == "profile") {
      // Both names share one flag, so "executor" together with "profile" is a duplicate even when
      // the values agree.
      once(has_executor, "executor");
      ctx.push_key(key);
      if (value.kind != Node::Kind::string) ctx.invalid_type(value, "a string");
      auto agent = executors::de_base_coding_agent_kebab(value.string);
      if (!agent) ctx.fail(std::move(agent.error()));
      out.executor = *agent;
    } else if (key == "variant") {
      once(has_variant, key);
      ctx.push_key(key);
      // A null leaves the variant unset but still counts as seen.
      out.variant = json::read<std::optional<std::string>>(value, ctx);
    } else if (key == "mode") {
      once(has_mode, key);
      ctx.push_key(key);
      out.mode = json::read<std::optional<executors::UnifiedAgentMode>>(value, ctx);
    } else if (key == "model_id") {
      once(has_model, key);
      ctx.push_key(key);
      out.model_id = json::read<std::optional<std::string>>(value, ctx);
    } else {
      // Skips the pop below, because an unknown key was never pushed.
      continue;
    }
    ctx.pop();
  }
  // Without this check a missing agent would silently become the default CLAUDE_CODE.
  if (!has_executor) ctx.fail("missing field `executor`");
  return out;
}

}  // namespace zq::utils::json
