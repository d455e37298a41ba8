#include "server/routes/skills/router.h"

#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/ui_handlers.h"

namespace zq::server::routes::skills {

http::Router router(const AppState& state) {
  http::Router one;
  one.get("/", bind<get_skill>(state))
      .put("/", bind<upsert_skill>(state))
      .del("/", bind<delete_skill>(state))
      .post("/enable", bind<enable_skill>(state))
      .post("/disable", bind<disable_skill>(state))
      .get("/data-summary", bind<get_data_summary>(state))
      .get("/ui/{*path}", bind<serve_skill_ui>(state))
      .get("/icon", bind<serve_skill_icon>(state))
      .get("/files", bind<get_skill_files>(state))
      .get("/accounts", bind<list_accounts>(state))
      .post("/accounts", bind<upsert_account>(state))
      .del("/accounts/{account_id}", bind<delete_account>(state))
      .post("/accounts/{account_id}/set-default", bind<set_default_account>(state))
      .get("/accounts/{account_id}/token", bind<get_account_token>(state))
      .get("/storage", bind<list_storage_keys>(state))
      .get("/storage/{key}", bind<get_storage_value>(state))
      .put("/storage/{key}", bind<set_storage_value>(state))
      .del("/storage/{key}", bind<delete_storage_value>(state))
      .get("/personalization", bind<get_personalization>(state))
      .put("/personalization", bind<upsert_personalization>(state))
      .del("/personalization", bind<delete_personalization>(state));

  http::Router all;
  all.get("/", bind<list_skills>(state))
      .get("/personalizations", bind<list_personalizations>(state))
      .get("/plugins", bind<list_plugins>(state))
      .post("/reload", bind<reload_skills>(state))
      .get("/workspace-consent", bind<list_workspace_consents>(state))
      .put("/workspace-consent", bind<set_workspace_consent>(state))
      .post("/mcp/apply", bind<apply_mcp_config>(state))
      .post("/search", bind<search_skills>(state))
      .post("/create", bind<create_skill>(state))
      .post("/auto-install", bind<auto_install>(state))
      .get("/tools", bind<list_tools>(state))
      .post("/tools/execute", bind<execute_tool>(state))
      .post("/tools/execute-async", bind<execute_tool_async>(state))
      .get("/tools/executions/{execution_id}", bind<get_execution_status>(state))
      .get("/app-skills", bind<list_app_skills>(state))
      .get("/providers", bind<list_providers>(state))
      .post("/providers", bind<upsert_provider>(state))
      .get("/providers/capabilities", bind<get_provider_capabilities>(state))
      .get("/providers/by-capability/{capability}", bind<list_providers_by_capability>(state))
      .del("/providers/{provider_id}", bind<delete_provider>(state))
      .get("/providers/{provider_id}/api-key", bind<get_provider_api_key>(state))
      .nest("/{skill_id}", std::move(one));

  http::Router r;
  r.nest("/skills", std::move(all));
  return r;
}

}  // namespace zq::server::routes::skills
