/*
 * Builds two environment variables whose values are JSON text, by reading the current value,
 * changing one key and writing the object back.
 */
#include "executors/agents/opencode/server_env.h"

#include <nlohmann/json.hpp>

#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

namespace {

using ojson = nlohmann::ordered_json;

constexpr const char* kPermissionVar = "OPENCODE_PERMISSION";
constexpr const char* kConfigContentVar = "OPENCODE_CONFIG_CONTENT";

// The trimmed value read as a JSON object; an empty object otherwise.
ojson server_env_object(const std::optional<std::string>& value) {
  if (!value) return ojson::object();
  // With `false`, a syntax error gives a discarded value instead of an exception. That value is
  // not an object, so bad text and wrong types end the same way.
  auto parsed = ojson::parse(utils::trim_whitespace(*value), nullptr, false);
  return parsed.is_object() ? parsed : ojson::object();
}

// dump() throws on a string that is not valid UTF-8; the fallback then still carries the setting
// that matters.
std::string server_env_dump(const ojson& value, std::string fallback) {
  try {
    return value.dump();
  } catch (const ojson::exception&) {
    return fallback;
  }
}

}  // namespace

ExecutionEnv build_permission_env(bool auto_approve, ExecutionEnv env) {
  static constexpr std::string_view kDenyQuestion = R"({"question":"deny"})";
  // An existing value takes precedence, and auto_approve is then not looked at.
  if (auto existing = env.get(kPermissionVar)) {
    auto object = server_env_object(existing);
    object["question"] = "deny";
    env.insert(kPermissionVar, server_env_dump(object, std::string(kDenyQuestion)));
  } else if (auto_approve) {
    env.insert(kPermissionVar, std::string(kDenyQuestion));
  } else {
    env.insert(kPermissionVar,
               R"({"edit":"ask","bash":"ask","webfetch":"ask","doom_loop":"ask","external_directory":"ask","question":"deny"})");
  }
  return env;
}

ExecutionEnv build_config_content_env(bool auto_compact, ExecutionEnv env) {
  if (!auto_compact) return env;
  auto object = server_env_object(env.get(kConfigContentVar));
  ojson compaction = ojson::object();
  // The old entry is erased because assigning to an existing key would keep its place.
  // {"compaction":{"x":1},"a":2} becomes {"a":2,"compaction":{"x":1,"auto":true}}.
  if (auto found = object.find("compaction"); found != object.end()) {
    if (found->is_object()) compaction = std::move(*found);
    object.erase(found);
  }
  compaction["auto"] = true;
  object["compaction"] = std::move(compaction);
  env.insert(kConfigContentVar, server_env_dump(object, R"({"compaction":{"auto":true}})"));
  return env;
}

}  // namespace zq::executors::agents::opencode
