/*
 * Parses the embedded default profiles, normalises and merges profile sets, and looks up the
 * configuration a profile id asks for. A set is built by copying the defaults, bringing names to
 * canonical form and laying overrides on top. Lookups compare names exactly, so
 * canonicalize_variant_keys has to run on both sides before merge_overrides, or two spellings of
 * one variant would stand side by side.
 */
#include "executors/profiles/executor_configs.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "executors/profiles/variant_key.h"
#include "utils/fs/embedded_files.h"

namespace zq::embedded {
std::span<const utils::EmbeddedFile> default_profiles();
}  // namespace zq::embedded

namespace zq::executors {

const CodingAgent* ExecutorConfig::get_variant(std::string_view name) const {
  auto it = configurations.find(std::string(name));
  return it == configurations.end() ? nullptr : &it->second;
}

ExecutorConfigs ExecutorConfigs::from_defaults() {
  // The document is parsed once, on the first call, and the language makes that initialisation
  // thread-safe. Callers get a copy they can change freely.
  static const ExecutorConfigs defaults = [] {
    auto bytes = utils::find_embedded_file(embedded::default_profiles(), "default_profiles.json");
    const std::string_view text = bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                                        : std::string_view();
    // If the embedded file is not found the text is empty, which is not valid JSON, so that case
    // ends in the same abort as a malformed document.
    auto parsed = utils::json::from_json<ExecutorConfigs>(text);
    if (!parsed) {
      spdlog::error("Failed to parse embedded default_profiles.json: {}", parsed.error().to_string());
      spdlog::critical("Default profiles v3 JSON is invalid");
      std::abort();
    }
    return std::move(*parsed);
  }();
  return defaults;
}

void ExecutorConfigs::canonicalize_variant_keys() {
  for (auto& [agent, config] : executors) {
    auto& variants = config.configurations;
    // Renames are collected first, because changing the keys inside the loop would alter the map
    // being walked.
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& [name, _] : variants)
      if (auto canonical = canonical_variant_key(name); canonical != name) renames.emplace_back(name, canonical);
    for (auto& [name, canonical] : renames) {
      // The node leaves the map in either case and goes back only if its canonical name is free.
      // With "plan" beside "PLAN", "plan" is extracted and dropped, and "PLAN" keeps its value.
      auto node = variants.extract(name);
      if (!variants.contains(canonical)) {
        node.key() = std::move(canonical);
        variants.insert(std::move(node));
      }
    }
  }
}

void ExecutorConfigs::merge_overrides(const ExecutorConfigs& overrides) {
  for (const auto& [agent, config] : overrides.executors) {
    // try_emplace leaves an existing agent untouched and returns its entry, so the loop below
    // replaces single variants there and the agent's other variants survive.
    auto [it, added] = executors.try_emplace(agent, config);
    if (added) continue;
    for (const auto& [name, variant] : config.configurations) it->second.configurations.insert_or_assign(name, variant);
  }
}

std::optional<CodingAgent> ExecutorConfigs::get_coding_agent(const ExecutorProfileId& profile) const {
  auto agent = executors.find(profile.executor);
  if (agent == executors.end()) return std::nullopt;
  const CodingAgent* found = agent->second.get_variant(profile.resolved_variant_key());
  if (!found) return std::nullopt;
  CodingAgent out = *found;
  if (profile.model_id) {
    std::visit(
        [&](auto& config) {
          // The check is made at compile time for each agent type. One without a model member
          // keeps its configuration unchanged, and the requested model is ignored without an
          // error.
          if constexpr (requires { config.model; }) config.model = *profile.model_id;
        },
        out);
  }
  return out;
}

CodingAgent ExecutorConfigs::get_coding_agent_or_default(const ExecutorProfileId& profile) const {
  if (auto found = get_coding_agent(profile)) return std::move(*found);
  // The mode is dropped on purpose: it takes part in choosing the variant and could lead away from
  // "DEFAULT" again. The model override is kept.
  ExecutorProfileId fallback{profile.executor, "DEFAULT", std::nullopt, profile.model_id};
  if (auto found = get_coding_agent(fallback)) return std::move(*found);
  throw std::logic_error("No default variant found");
}

}  // namespace zq::executors
