// Merges of a workspace's work: direct merges and pull requests, one table,
// read as a tagged union. Records, JSON forms and queries; stateless, the
// queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

enum class MergeType { direct, pr };
BOOST_DESCRIBE_ENUM(MergeType, direct, pr)

// A pull request's state. "unknown" exists in memory and JSON only: the table
// admits the other three.
enum class MergeStatus { open, merged, closed, unknown };
BOOST_DESCRIBE_ENUM(MergeStatus, open, merged, closed, unknown)

// One row of `merges`, as every query reads it.
struct MergeRow {
  utils::Uuid id;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  MergeType merge_type = MergeType::direct;
  std::optional<std::string> merge_commit;
  std::optional<std::int64_t> pr_number;
  std::optional<std::string> pr_url;
  std::optional<MergeStatus> pr_status;
  std::optional<utils::Timestamp> pr_merged_at;
  std::optional<std::string> pr_merge_commit_sha;
  utils::Timestamp created_at;
  std::string target_branch_name;
};
BOOST_DESCRIBE_STRUCT(MergeRow, (),
                      (id, workspace_id, repo_id, merge_type, merge_commit, pr_number, pr_url, pr_status, pr_merged_at,
                       pr_merge_commit_sha, created_at, target_branch_name))

struct DirectMerge {
  utils::Uuid id;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  std::string merge_commit;
  std::string target_branch_name;
  utils::Timestamp created_at;

  bool operator==(const DirectMerge&) const = default;
  // The table's check guarantees the commit of a direct merge.
  static DirectMerge from(const MergeRow& row);
};
BOOST_DESCRIBE_STRUCT(DirectMerge, (), (id, workspace_id, repo_id, merge_commit, target_branch_name, created_at))

struct PullRequestInfo {
  std::int64_t number = 0;
  std::string url;
  MergeStatus status = MergeStatus::open;
  std::optional<utils::Timestamp> merged_at;
  std::optional<std::string> merge_commit_sha;

  bool operator==(const PullRequestInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(PullRequestInfo, (), (number, url, status, merged_at, merge_commit_sha))

struct PrMerge {
  utils::Uuid id;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  utils::Timestamp created_at;
  std::string target_branch_name;
  PullRequestInfo pr_info;

  bool operator==(const PrMerge&) const = default;
  // The table's check guarantees number, address and state of a pull request.
  static PrMerge from(const MergeRow& row);
};
BOOST_DESCRIBE_STRUCT(PrMerge, (), (id, workspace_id, repo_id, created_at, target_branch_name, pr_info))

// Written as one object tagged by a leading "type": "direct" or "pr".
struct Merge {
  std::variant<DirectMerge, PrMerge> value;

  bool operator==(const Merge&) const = default;
  static Merge from(const MergeRow& row);

  static std::expected<DirectMerge, DbError> create_direct(Executor ex, const utils::Uuid& workspace_id,
                                                           const utils::Uuid& repo_id, std::string_view merge_commit,
                                                           std::string_view target_branch_name);
  // A new pull request is "open", not merged, without a merge commit.
  static std::expected<PrMerge, DbError> create_pr(Executor ex, const utils::Uuid& workspace_id,
                                                   const utils::Uuid& repo_id, std::string_view target_branch_name,
                                                   std::int64_t pr_number, std::string_view pr_url);
  // Oldest first.
  static std::expected<std::vector<PrMerge>, DbError> find_all_pr(Executor ex);
  // Newest first.
  static std::expected<std::vector<PrMerge>, DbError> get_open_prs(Executor ex);
  // Writes state, merge commit and merge time; an absent commit or time clears
  // the stored one. "unknown" keeps the stored state.
  static std::expected<void, DbError> update_status(Executor ex, const utils::Uuid& id, MergeStatus status,
                                                    const std::optional<std::string>& merge_commit_sha,
                                                    const std::optional<utils::Timestamp>& merged_at);
  // Newest first.
  static std::expected<std::vector<Merge>, DbError> find_by_workspace_id(Executor ex, const utils::Uuid& workspace_id);
  static std::expected<std::vector<Merge>, DbError> find_by_workspace_and_repo_id(Executor ex,
                                                                                  const utils::Uuid& workspace_id,
                                                                                  const utils::Uuid& repo_id);
  // The state of each workspace's newest pull request, over the workspaces
  // whose archived flag equals the argument.
  static std::expected<std::map<utils::Uuid, MergeStatus>, DbError> get_latest_pr_status_for_workspaces(Executor ex,
                                                                                                        bool archived);
};

}  // namespace zq::db::models

template <>
struct zq::utils::json::Codec<zq::db::models::Merge> {
  static void write(Writer& w, const zq::db::models::Merge& m);
};
