// The account routes. A token is stored in one transaction with its account
// row, so a failed store leaves the row as it was and a failed save keeps no
// token; only the token route hands a token out.
#include "db/models/encrypted_credential.h"
#include "db/models/skill_account.h"
#include "db/transaction.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::skills {

using db::models::SkillAccount;
using db::models::UpsertSkillAccount;

awaitable<http::Response> list_accounts(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&] { return SkillAccount::find_by_skill(state.db.pool(), *skill_id); });
  auto accounts = co_await std::move(op);
  if (!accounts) co_return ApiError(accounts.error()).into_response();
  co_return ok(std::move(*accounts));
}

namespace {

// The token flag after the body's token is settled: stored, removed or, when
// the body has none, the account's stored flag.
std::expected<bool, ApiError> accounts_settle_token(db::Transaction& tx, const UpsertSkillAccount& body,
                                                    const std::string& skill_id) {
  const auto key = db::models::skill_account_token_key(skill_id, body.account_id);
  if (body.token && !body.token->empty()) {
    auto stored = db::store_encrypted_credential(tx, db::models::kSkillAccountsCredentialService, key, *body.token);
    if (!stored) return std::unexpected(credential_store_error(stored.error()));
    return true;
  }
  if (body.token) {
    auto gone = db::delete_encrypted_credential(tx, db::models::kSkillAccountsCredentialService, key);
    if (!gone) return std::unexpected(credential_store_error(gone.error()));
    return false;
  }
  auto accounts = SkillAccount::find_by_skill(tx, skill_id);
  if (!accounts) return std::unexpected(ApiError(accounts.error()));
  for (const auto& a : *accounts)
    if (a.account_id == body.account_id) return a.has_token;
  return false;
}

}  // namespace

awaitable<http::Response> upsert_account(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto body = http::json_body<UpsertSkillAccount>(req);
  if (!body) co_return std::move(body.error());
  body->skill_id = *skill_id;
  auto op = blocking([&]() -> std::expected<SkillAccount, ApiError> {
    // Before the token is stored: a token for no skill would stay behind.
    if (auto missing = skill_missing(state.db.pool(), *skill_id)) return std::unexpected(std::move(*missing));
    auto tx = db::Transaction::begin(state.db.pool());
    if (!tx) return std::unexpected(ApiError(tx.error()));
    auto has_token = accounts_settle_token(*tx, *body, *skill_id);
    if (!has_token) return std::unexpected(has_token.error());
    auto row = SkillAccount::upsert(*tx, *body);
    if (!row) return std::unexpected(ApiError(row.error()));
    auto flagged = SkillAccount::set_has_token(*tx, *skill_id, body->account_id, *has_token);
    if (!flagged) return std::unexpected(ApiError(flagged.error()));
    if (auto committed = tx->commit(); !committed) return std::unexpected(ApiError(committed.error()));
    row->has_token = *has_token;
    return std::move(*row);
  });
  auto saved = co_await std::move(op);
  if (!saved) co_return saved.error().into_response();
  co_return ok(std::move(*saved));
}

awaitable<http::Response> delete_account(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto account_id = http::path_text(req, "account_id");
  if (!account_id) co_return std::move(account_id.error());
  auto op = blocking([&] {
    // The token goes even when the row is already gone.
    if (auto gone = db::models::delete_account_token(state.db.pool(), *skill_id, *account_id); !gone)
      spdlog::warn("failed to delete an account token of skill {}: {}", *skill_id, gone.error().message());
    return SkillAccount::delete_(state.db.pool(), *skill_id, *account_id);
  });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  if (*deleted == 0) co_return ApiError::not_found("Skill account not found").into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> set_default_account(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto account_id = http::path_text(req, "account_id");
  if (!account_id) co_return std::move(account_id.error());
  auto op = blocking([&]() -> std::expected<std::int64_t, db::DbError> {
    auto cleared = SkillAccount::clear_default(state.db.pool(), *skill_id);
    if (!cleared) return cleared;
    return SkillAccount::set_default(state.db.pool(), *skill_id, *account_id);
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_account_token(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto account_id = http::path_text(req, "account_id");
  if (!account_id) co_return std::move(account_id.error());
  auto op = blocking([&] {
    return db::load_encrypted_credential(state.db.pool(), db::models::kSkillAccountsCredentialService,
                                         db::models::skill_account_token_key(*skill_id, *account_id));
  });
  auto token = co_await std::move(op);
  if (!token) co_return credential_store_error(token.error()).into_response();
  if (!*token) co_return ApiError::not_found("No token stored for this account").into_response();
  co_return ok(std::move(**token));
}

}  // namespace zq::server::routes::skills
