#include "server/routes/skills/router.h"

#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/ui_handlers.h"

namespace zq::server::routes::skills {

http::Router router(const AppState& state) {
  http::Router one;
  one.get("/ui/{*path}", bind<serve_skill_ui>(state))
      .get("/icon", bind<serve_skill_icon>(state))
      .get("/files", bind<get_skill_files>(state));
  one.get("/accounts", bind<list_accounts>(state))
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
  all.get("/personalizations", bind<list_personalizations>(state))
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
