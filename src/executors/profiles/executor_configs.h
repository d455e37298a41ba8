// The agent profiles: for every agent its named variants, each one complete
// agent configuration. The set in use is the built-in document with the
// user's "profiles.json" merged over it; saving writes only what differs from
// the built-in document. Sets are plain values. The process-wide set behind
// get_cached/reload sits behind one reader-writer lock (the whole load runs
// under the write lock); save_overrides and save_and_reload share one mutex,
// so overlapping saves run one after the other.
#pragma once

#include "executors/coding_agent.h"
#include "executors/profiles/profile_error.h"
#include "records/profile_id.h"
#include "utils/json/record.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors {

// One agent's variants by name. JSON: the map itself.
struct ExecutorConfig {
  std::map<std::string, CodingAgent> configurations;

  // The variant stored under exactly that name (case-sensitive), or null.
  const CodingAgent* get_variant(std::string_view name) const;

  bool operator==(const ExecutorConfig&) const = default;
};

// A complete profile set. JSON: {"executors": {AGENT: ExecutorConfig}},
// "executors" required, other members ignored, agent keys read strictly.
struct ExecutorConfigs {
  std::map<BaseCodingAgent, ExecutorConfig> executors;

  // The built-in document, parsed; stops the process if it does not parse.
  static ExecutorConfigs from_defaults();
  // The built-in set with "profiles.json" merged over it, variant names in
  // canonical form. Never fails: a missing or unreadable file is logged and
  // left as it is, and then none of it applies.
  static ExecutorConfigs load();
  // A copy of the process-wide set, loaded on first use.
  static ExecutorConfigs get_cached();
  // Replaces the process-wide set with a fresh load.
  static void reload();
  // save_overrides of `configs`, then reload, with no other save between.
  static std::expected<void, ProfileError> save_and_reload(const ExecutorConfigs& configs);

  // Checks this complete set (no built-in agent or variant removed, every
  // agent's "DEFAULT" of its own agent) and writes its differences from the
  // built-in set to "profiles.json". Does not touch the process-wide set.
  std::expected<void, ProfileError> save_overrides() const;

  // Every variant name in canonical form; of two names with one canonical
  // form the one already canonical (else the first in map order) is kept.
  void canonicalize_variant_keys();
  // Each agent's variants of `overrides` replace the same-named ones here
  // whole; agents missing here are added whole.
  void merge_overrides(const ExecutorConfigs& overrides);

  // A copy of the configuration the profile names (by resolved_variant_key),
  // its model replaced by the profile's model_id for the agents that have one.
  std::optional<CodingAgent> get_coding_agent(const ExecutorProfileId& profile) const;
  // As get_coding_agent, else the agent's "DEFAULT" with the same model
  // override. Throws std::logic_error when even that is missing, which a
  // loaded set never allows.
  CodingAgent get_coding_agent_or_default(const ExecutorProfileId& profile) const;
  // The agent to preset for a new user: the most recently logged-in agent,
  // else the first installed one. Keep the set alive until the result is in.
  boost::asio::awaitable<std::expected<ExecutorProfileId, ProfileError>> get_recommended_executor_profile() const;

  bool operator==(const ExecutorConfigs&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExecutorConfigs, (), (executors))

}  // namespace zq::executors

template <>
struct zq::utils::json::Codec<zq::executors::ExecutorConfig> {
  static void write(Writer& w, const executors::ExecutorConfig& v) { json::write(w, v.configurations); }
  static executors::ExecutorConfig read(const Node& n, ReadContext& ctx) {
    return {json::read<std::map<std::string, executors::CodingAgent>>(n, ctx)};
  }
};
