#include "db/models/skill_account.h"

#include "db/models/encrypted_credential.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define SKILL_ACCOUNT_COLUMNS                                                                                      \
  "account_id, skill_id, display_name, tags, memo, metadata, has_token, is_default, enabled, sort_order, created_at," \
  " updated_at"

std::expected<std::vector<SkillAccount>, DbError> SkillAccount::find_by_skill(Executor ex, std::string_view skill_id) {
  return fetch_all<SkillAccount>(ex, "SELECT " SKILL_ACCOUNT_COLUMNS " FROM skill_accounts WHERE skill_id = ?"
                                     " ORDER BY sort_order ASC, created_at ASC",
                                 skill_id);
}

std::expected<std::vector<SkillAccount>, DbError> SkillAccount::find_enabled_by_skill(Executor ex,
                                                                                      std::string_view skill_id) {
  return fetch_all<SkillAccount>(ex, "SELECT " SKILL_ACCOUNT_COLUMNS
                                     " FROM skill_accounts WHERE skill_id = ? AND enabled = 1"
                                     " ORDER BY sort_order ASC, created_at ASC",
                                 skill_id);
}

std::expected<SkillAccount, DbError> SkillAccount::upsert(Executor ex, const UpsertSkillAccount& data) {
  return fetch_one<SkillAccount>(
      ex,
      "INSERT INTO skill_accounts (account_id, skill_id, display_name, tags, memo, metadata, is_default, enabled,"
      " sort_order) VALUES (?1, ?2, COALESCE(?3, ''), COALESCE(?4, '[]'), COALESCE(?5, ''), COALESCE(?6, '{}'),"
      " COALESCE(?7, 0), COALESCE(?8, 1), COALESCE(?9, 0))"
      " ON CONFLICT (skill_id, account_id) DO UPDATE SET display_name = COALESCE(?3, display_name),"
      " tags = COALESCE(?4, tags), memo = COALESCE(?5, memo), metadata = COALESCE(?6, metadata),"
      " is_default = COALESCE(?7, is_default), enabled = COALESCE(?8, enabled),"
      " sort_order = COALESCE(?9, sort_order), updated_at = " ZQ_SQL_NOW_MS " RETURNING " SKILL_ACCOUNT_COLUMNS,
      data.account_id, data.skill_id.value_or(std::string()), data.display_name, data.tags, data.memo, data.metadata,
      data.is_default, data.enabled,
      data.sort_order ? std::optional<std::int64_t>(*data.sort_order) : std::nullopt);
}

std::expected<std::int64_t, DbError> SkillAccount::set_has_token(Executor ex, std::string_view skill_id,
                                                                 std::string_view account_id, bool has_token) {
  return execute(ex,
                 "UPDATE skill_accounts SET has_token = ?, updated_at = " ZQ_SQL_NOW_MS
                 " WHERE skill_id = ? AND account_id = ?",
                 has_token, skill_id, account_id);
}

std::expected<std::int64_t, DbError> SkillAccount::clear_default(Executor ex, std::string_view skill_id) {
  return execute(ex, "UPDATE skill_accounts SET is_default = 0, updated_at = " ZQ_SQL_NOW_MS " WHERE skill_id = ?",
                 skill_id);
}

std::expected<std::int64_t, DbError> SkillAccount::set_default(Executor ex, std::string_view skill_id,
                                                               std::string_view account_id) {
  return execute(ex,
                 "UPDATE skill_accounts SET is_default = 1, updated_at = " ZQ_SQL_NOW_MS
                 " WHERE skill_id = ? AND account_id = ?",
                 skill_id, account_id);
}

std::expected<std::int64_t, DbError> SkillAccount::delete_(Executor ex, std::string_view skill_id,
                                                           std::string_view account_id) {
  return execute(ex, "DELETE FROM skill_accounts WHERE skill_id = ? AND account_id = ?", skill_id, account_id);
}

std::string skill_account_token_key(std::string_view skill_id, std::string_view account_id) {
  std::string key(skill_id);
  key += ':';
  key += account_id;
  return key;
}

std::expected<void, utils::CredentialError> delete_account_token(Executor ex, std::string_view skill_id,
                                                                 std::string_view account_id) {
  return delete_encrypted_credential(ex, kSkillAccountsCredentialService,
                                     skill_account_token_key(skill_id, account_id));
}

std::expected<void, utils::CredentialError> delete_skill_account_tokens(Executor ex, std::string_view skill_id) {
  auto accounts = SkillAccount::find_by_skill(ex, skill_id);
  if (!accounts) return std::unexpected(credential_database_error(accounts.error()));
  for (const auto& a : *accounts)
    if (auto gone = delete_account_token(ex, skill_id, a.account_id); !gone) return gone;
  return {};
}

#undef SKILL_ACCOUNT_COLUMNS

}  // namespace zq::db::models
