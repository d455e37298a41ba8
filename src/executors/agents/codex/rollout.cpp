/*
 * Reads a JSON-lines file into typed items and answers which turn settings and token usage came
 * last. read_rollout_items parses each line and hands it to item_of, which picks the variant
 * alternative from the line's type and payload. The latest_ functions then scan the resulting
 * vector backwards, so they depend on the items staying in file order. Missing or mistyped members
 * become empty texts, zeros or absent optionals instead of errors.
 */
#include "executors/agents/codex/rollout.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ranges>

namespace zq::executors::agents::codex {

namespace {

using Json = nlohmann::ordered_json;

std::string text_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a non-negative integer counts: 12 gives 12, while -1, 1.5 and the text "12" give 0.
std::uint64_t count_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

TokenUsage usage_of(const Json& usage) {
  if (!usage.is_object()) return {};
  // The values are matched to TokenUsage by position, and all five fields have the same type, so a
  // swapped pair would still compile. Keep this order equal to the order of the fields.
  return {count_at(usage, "input_tokens"), count_at(usage, "cached_input_tokens"), count_at(usage, "output_tokens"),
          count_at(usage, "reasoning_output_tokens"), count_at(usage, "total_tokens")};
}

// The sandbox policy is an object tagged by its mode.
std::string sandbox_of(const Json& policy) {
  if (policy.is_string()) return policy.get<std::string>();
  if (!policy.is_object()) return {};
  // The "mode" member wins and "type" is the fallback: {"type":"read-only"} gives "read-only".
  auto mode = text_at(policy, "mode");
  return mode.empty() ? text_at(policy, "type") : mode;
}

// Takes the line by value so that an opaque item can keep it without a copy. `payload` points into
// `line`, so everything read through it has to be read before the line is moved away.
RolloutItem item_of(Json line) {
  const std::string type = text_at(line, "type");
  const auto payload = line.find("payload");
  if (payload == line.end() || !payload->is_object()) return OpaqueItem{std::move(line)};
  if (type == "turn_context") {
    const auto effort = payload->find("effort");
    return TurnContextItem{text_at(*payload, "model"), text_at(*payload, "approval_policy"),
                           sandbox_of(payload->value("sandbox_policy", Json())),
                           effort != payload->end() && effort->is_string() ? std::optional(effort->get<std::string>())
                                                                            : std::nullopt,
                           text_at(*payload, "summary")};
  }
  if (type == "event_msg" && text_at(*payload, "type") == "token_count") {
    const auto info = payload->find("info");
    // The event still becomes an item, but one without counts, which latest_token_usage steps
    // over.
    if (info == payload->end() || !info->is_object()) return TokenCountItem{};
    const auto window = info->find("model_context_window");
    return TokenCountItem{TokenUsageInfo{
        usage_of(info->value("total_token_usage", Json())), usage_of(info->value("last_token_usage", Json())),
        window != info->end() && window->is_number_unsigned() ? std::optional(window->get<std::uint64_t>())
                                                              : std::nullopt}};
  }
  return OpaqueItem{std::move(line)};
}

}  // namespace

std::expected<std::vector<RolloutItem>, std::string> read_rollout_items(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("failed to open " + path.string() + ": " + std::strerror(errno));
  std::vector<RolloutItem> items;
  for (std::string line; std::getline(in, line);) {
    // With exceptions switched off, a malformed or blank line comes back as a discarded value and
    // is skipped. Skipped lines leave no gap, so an item's index is not its line number.
    auto parsed = Json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) continue;
    items.push_back(item_of(std::move(parsed)));
  }
  // The loop ends in the same way at the end of the file and on a read failure; this test tells
  // them apart.
  if (in.bad()) return std::unexpected("failed to read " + path.string());
  return items;
}

std::optional<TurnContextItem> latest_turn_context(const std::vector<RolloutItem>& items) {
  for (const auto& item : items | std::views::reverse)
    if (const auto* turn = std::get_if<TurnContextItem>(&item)) return *turn;
  return std::nullopt;
}

std::optional<TokenUsageInfo> latest_token_usage(const std::vector<RolloutItem>& items) {
  // If the newest count event has no info, the search goes on to an older one that does.
  for (const auto& item : items | std::views::reverse)
    if (const auto* count = std::get_if<TokenCountItem>(&item); count && count->info) return count->info;
  return std::nullopt;
}

}  // namespace zq::executors::agents::codex
