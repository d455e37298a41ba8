/*
 * Carries MCP server settings between the skill rows, a directory's .mcp.json and the parameter
 * list. One function turns each enabled MCP row into a JSON object, adding whether accounts are in
 * use; the other creates enabled rows for the servers in the file whose names have none yet. A bad
 * entry does not stop the ones after it.
 */
#include "services/skills/skills/mcp_servers.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <system_error>

#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "utils/fs/fd_io.h"

namespace zq::services::skills {

using Json = nlohmann::ordered_json;
using db::models::SkillConfig;

namespace {

bool mcp_servers_have_token(const db::Pool& pool, const std::string& skill_id) {
  auto accounts = db::models::SkillAccount::find_enabled_by_skill(pool, skill_id);
  // A failed read counts as no token, which leaves the decision to the row's own "accountsEnabled"
  // flag.
  if (!accounts) return false;
  for (const auto& a : *accounts)
    if (a.has_token) return true;
  return false;
}

}  // namespace

std::vector<utils::json::Value> build_mcp_servers_param(const db::Pool& pool) {
  std::vector<utils::json::Value> servers;
  auto rows = SkillConfig::find_enabled_mcp(pool);
  if (!rows) {
    spdlog::warn("failed to read MCP configs from DB: {}", rows.error().message());
    return servers;
  }
  for (const auto& row : *rows) {
    Json config = Json::parse(row.config_json, nullptr, false);
    // A row with broken JSON still yields an entry: transport "stdio", with no command, args or
    // env.
    if (config.is_discarded()) config = Json::object();
    // Valid JSON that is no object gives no member to copy.
    const auto member = [&](const char* key) -> const Json* {
      if (!config.is_object()) return nullptr;
      auto it = config.find(key);
      return it == config.end() ? nullptr : &*it;
    };
    const Json* type = member("type");
    const std::string transport = type && type->is_string() ? type->get<std::string>() : "stdio";
    const Json* flag = member("accountsEnabled");
    // One enabled account with a token is enough. Without it the flag must be the boolean true;
    // the string "true" or the number 1 does not count.
    const bool accounts = mcp_servers_have_token(pool, row.skill_id) || (flag && flag->is_boolean() && flag->get<bool>());

    Json server = Json::object();
    server["skillId"] = row.skill_id;
    server["name"] = row.skill_id;
    server["transportType"] = transport;
    server["accountsEnabled"] = accounts;
    const auto copy = [&](const char* key) {
      if (const Json* v = member(key)) server[key] = *v;
    };
    // Members of the other kind are left out: a "url" in a "stdio" row is not passed on. Every
    // transport but "http" takes the command branch.
    if (transport == "http") {
      copy("url");
      copy("headers");
    } else {
      copy("command");
      copy("args");
      copy("env");
    }
    copy("tokenEnvKey");
    servers.emplace_back(std::move(server));
  }
  return servers;
}

void sync_builtin_mcp_to_db(const db::Pool& pool, const std::filesystem::path& dir) {
  auto text = utils::read_file(dir / ".mcp.json");
  // A file that cannot be read, broken JSON and a missing "mcpServers" object all end the sync
  // without a log line.
  if (!text) return;
  Json file = Json::parse(*text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) return;
  auto servers = file.find("mcpServers");
  if (servers == file.end() || !servers->is_object()) return;
  for (const auto& [name, server] : servers->items()) {
    // A row that is found stays as it is, enabled or not, so changes made to it outlast the next
    // sync.
    if (auto row = SkillConfig::find_by_id(pool, name); row && *row) continue;
    std::string config;
    try {
      // dump throws on a string that is not valid UTF-8; the row is then created with an empty
      // object.
      config = server.dump();
    } catch (const Json::exception&) {
      config = "{}";
    }
    auto written = SkillConfig::upsert(pool, {.skill_id = name,
                                              .config_json = std::move(config),
                                              .enabled = true,
                                              .skill_type = "mcp",
                                              .agent_profiles = std::nullopt});
    if (!written) spdlog::warn("failed to sync built-in MCP '{}' to db: {}", name, written.error().message());
  }
}

}  // namespace zq::services::skills
