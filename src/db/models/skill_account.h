// Skill accounts (table `skill_accounts`): the accounts of an outside service
// a skill acts on, and where their tokens live: the credential store, under
// kSkillAccountsCredentialService and "<skill id>:<account id>", never in the
// row, which only says `has_token`. Records are plain values; each query is one
// statement on the executor given.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/crypto/credential_store.h"
#include "utils/json/record.h"

namespace zq::db::models {

// The save body. Null counts as absent for every key but the two ids.
struct UpsertSkillAccount {
  std::string account_id{};
  utils::json::Omittable<std::string> skill_id{};  // replaced by the route's
  std::optional<std::string> display_name{};
  std::optional<std::string> tags{};
  std::optional<std::string> memo{};
  std::optional<std::string> metadata{};
  std::optional<std::string> token{};  // "" removes the stored token; absent keeps it
  std::optional<bool> is_default{};
  std::optional<bool> enabled{};
  std::optional<std::int32_t> sort_order{};
};
BOOST_DESCRIBE_STRUCT(UpsertSkillAccount, (), (account_id, skill_id, display_name, tags, memo, metadata, token,
                                               is_default, enabled, sort_order))

struct SkillAccount {
  std::string account_id{};
  std::string skill_id{};
  std::string display_name{};
  std::string tags{};      // JSON text as stored
  std::string memo{};
  std::string metadata{};  // JSON text as stored
  bool has_token = false;
  bool is_default = false;
  bool enabled = true;
  std::int64_t sort_order = 0;
  std::string created_at{};
  std::string updated_at{};

  // By `sort_order`, then creation; disabled accounts too.
  static std::expected<std::vector<SkillAccount>, DbError> find_by_skill(Executor ex, std::string_view skill_id);
  static std::expected<std::vector<SkillAccount>, DbError> find_enabled_by_skill(Executor ex,
                                                                                 std::string_view skill_id);
  // A new account takes the defaults of the absent fields; an existing one
  // keeps them. Never changes `has_token` or `created_at`.
  static std::expected<SkillAccount, DbError> upsert(Executor ex, const UpsertSkillAccount& data);
  static std::expected<std::int64_t, DbError> set_has_token(Executor ex, std::string_view skill_id,
                                                            std::string_view account_id, bool has_token);
  static std::expected<std::int64_t, DbError> clear_default(Executor ex, std::string_view skill_id);
  static std::expected<std::int64_t, DbError> set_default(Executor ex, std::string_view skill_id,
                                                          std::string_view account_id);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view skill_id,
                                                      std::string_view account_id);
};
BOOST_DESCRIBE_STRUCT(SkillAccount, (), (account_id, skill_id, display_name, tags, memo, metadata, has_token,
                                         is_default, enabled, sort_order, created_at, updated_at))

inline constexpr std::string_view kSkillAccountsCredentialService = "zelqo-skill-accounts";

std::string skill_account_token_key(std::string_view skill_id, std::string_view account_id);

// Deleting a token that was never stored succeeds.
std::expected<void, utils::CredentialError> delete_account_token(Executor ex, std::string_view skill_id,
                                                                 std::string_view account_id);

// Removes the stored token of every account the skill's rows list. Run before
// a configuration row is deleted: the cascade takes the rows, not the tokens.
std::expected<void, utils::CredentialError> delete_skill_account_tokens(Executor ex, std::string_view skill_id);

}  // namespace zq::db::models
