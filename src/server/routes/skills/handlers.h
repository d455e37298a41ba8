// The handlers of the skill routes, for the route table in router.cpp, and
// the MCP state step. Each handler takes the shared state and the request;
// none holds state.
#pragma once

#include "db/error.h"
#include "db/pool.h"
#include "server/app_state.h"
#include "server/error/api_error.h"
#include "server/http/request.h"
#include "server/http/response.h"
#include "server/routes/credential_error.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

namespace zq::server::routes::skills {

using boost::asio::awaitable;

// Configuration rows.
awaitable<http::Response> list_skills(const AppState& state, http::Request& req);
awaitable<http::Response> get_skill(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_skill(const AppState& state, http::Request& req);
awaitable<http::Response> delete_skill(const AppState& state, http::Request& req);
awaitable<http::Response> enable_skill(const AppState& state, http::Request& req);
awaitable<http::Response> disable_skill(const AppState& state, http::Request& req);

// The host's plugins, their reload and the MCP state.
awaitable<http::Response> list_plugins(const AppState& state, http::Request& req);
awaitable<http::Response> reload_skills(const AppState& state, http::Request& req);
awaitable<http::Response> apply_mcp_config(const AppState& state, http::Request& req);
// The user's consent, per registered directory, to load that directory's own plugins.
awaitable<http::Response> list_workspace_consents(const AppState& state, http::Request& req);
awaitable<http::Response> set_workspace_consent(const AppState& state, http::Request& req);

// Finding, creating and installing skills.
awaitable<http::Response> search_skills(const AppState& state, http::Request& req);
awaitable<http::Response> create_skill(const AppState& state, http::Request& req);
awaitable<http::Response> auto_install(const AppState& state, http::Request& req);

// Tools, run by the skill host.
awaitable<http::Response> list_tools(const AppState& state, http::Request& req);
awaitable<http::Response> execute_tool(const AppState& state, http::Request& req);
awaitable<http::Response> execute_tool_async(const AppState& state, http::Request& req);
awaitable<http::Response> get_execution_status(const AppState& state, http::Request& req);

// What data the application holds for a skill.
awaitable<http::Response> get_data_summary(const AppState& state, http::Request& req);

// Accounts of a skill and their tokens.
awaitable<http::Response> list_accounts(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_account(const AppState& state, http::Request& req);
awaitable<http::Response> delete_account(const AppState& state, http::Request& req);
awaitable<http::Response> set_default_account(const AppState& state, http::Request& req);
awaitable<http::Response> get_account_token(const AppState& state, http::Request& req);

// Providers and their API keys.
awaitable<http::Response> list_providers(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_provider(const AppState& state, http::Request& req);
awaitable<http::Response> get_provider_capabilities(const AppState& state, http::Request& req);
awaitable<http::Response> list_providers_by_capability(const AppState& state, http::Request& req);
awaitable<http::Response> delete_provider(const AppState& state, http::Request& req);
awaitable<http::Response> get_provider_api_key(const AppState& state, http::Request& req);

// A skill's key/value storage.
awaitable<http::Response> list_storage_keys(const AppState& state, http::Request& req);
awaitable<http::Response> get_storage_value(const AppState& state, http::Request& req);
awaitable<http::Response> set_storage_value(const AppState& state, http::Request& req);
awaitable<http::Response> delete_storage_value(const AppState& state, http::Request& req);

// UI personalization, always for the one local user.
awaitable<http::Response> list_personalizations(const AppState& state, http::Request& req);
awaitable<http::Response> get_personalization(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_personalization(const AppState& state, http::Request& req);
awaitable<http::Response> delete_personalization(const AppState& state, http::Request& req);

// Enabled skills with a UI panel, from the database.
awaitable<http::Response> list_app_skills(const AppState& state, http::Request& req);

// 404 "Skill not found" when no configuration row has that id (or the
// read's error); nothing when one has. Rows naming a skill are refused so,
// before anything is written for it.
std::optional<ApiError> skill_missing(const db::Pool& pool, const std::string& skill_id);

// The step after every change to an "mcp" row: counts and logs the enabled
// MCP rows, which are the MCP state; writes nothing.
std::expected<void, db::DbError> apply_mcp_to_agents(const db::Pool& pool);

}  // namespace zq::server::routes::skills
