/*
 * Stores and reads the merges of a workspace, either direct merges with a commit or pull requests
 * with a number, address and status. Both kinds share one table: a query yields flat rows, and the
 * from functions turn each row into its kind and check that the columns it needs are set. Database
 * errors are passed back as values, whereas a row that lacks a needed column throws. The codec at
 * the end writes either kind as JSON with its type in front.
 */
#include "db/models/merge.h"

#include <stdexcept>

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

// Every statement here that reads a full row uses this list, the RETURNING clauses included, so
// they all fetch the same columns. It has to be a macro because it is joined to the neighbouring
// string literals at compile time.
#define ZQ_MERGE_COLUMNS                                                                              \
  "id, workspace_id, repo_id, merge_type, merge_commit, pr_number, pr_url, pr_status, pr_merged_at, " \
  "pr_merge_commit_sha, created_at, target_branch_name"

namespace {

// The JSON tag in front of a merge's own keys.
struct MergeTag {
  MergeType type_;
};
BOOST_DESCRIBE_STRUCT(MergeTag, (), (type_))

struct TaggedDirect : MergeTag, DirectMerge {};
// The struct has no members of its own and is described through its bases. The tag is listed
// first, which puts the type ahead of the merge's fields.
BOOST_DESCRIBE_STRUCT(TaggedDirect, (MergeTag, DirectMerge), ())

struct TaggedPr : MergeTag, PrMerge {};
BOOST_DESCRIBE_STRUCT(TaggedPr, (MergeTag, PrMerge), ())

template <class T>
const T& required(const std::optional<T>& value, const char* invariant) {
  // A null here means that the stored row contradicts its merge type, so it throws instead of
  // becoming a DbError. The returned reference points into the row, which must outlive its use.
  if (!value) throw std::logic_error(invariant);
  return *value;
}

// Passes a query error on and otherwise converts row by row in query order. One row that breaks
// its invariant throws, so the whole list is lost and not just that row.
template <class T>
std::expected<std::vector<T>, DbError> converted(std::expected<std::vector<MergeRow>, DbError> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<T> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(T::from(row));
  return out;
}

}  // namespace

// The fields are filled by position, and a swap of the three ids would still compile. Keep the
// order in step with the struct; PrMerge takes the creation time and the branch the other way
// round.
DirectMerge DirectMerge::from(const MergeRow& row) {
  return DirectMerge{row.id,
                     row.workspace_id,
                     row.repo_id,
                     required(row.merge_commit, "direct merge must have merge_commit"),
                     row.target_branch_name,
                     row.created_at};
}

PrMerge PrMerge::from(const MergeRow& row) {
  return PrMerge{
      row.id,
      row.workspace_id,
      row.repo_id,
      row.created_at,
      row.target_branch_name,
      PullRequestInfo{required(row.pr_number, "pr merge must have pr_number"),
                      required(row.pr_url, "pr merge must have pr_url"),
                      required(row.pr_status, "pr merge must have status"), row.pr_merged_at, row.pr_merge_commit_sha}};
}

// Anything that is not a pull request is read as direct, so such a row also needs a merge commit
// or it throws.
Merge Merge::from(const MergeRow& row) {
  if (row.merge_type == MergeType::pr) return Merge{PrMerge::from(row)};
  return Merge{DirectMerge::from(row)};
}

// The id and the creation time are made here, and RETURNING reads the stored row back in the same
// statement. The pull request columns are not named in the insert.
std::expected<DirectMerge, DbError> Merge::create_direct(Executor ex, const Uuid& workspace_id, const Uuid& repo_id,
                                                         std::string_view merge_commit,
                                                         std::string_view target_branch_name) {
  auto row =
      fetch_one<MergeRow>(ex,
                          "INSERT INTO merges (id, workspace_id, repo_id, merge_type, merge_commit, created_at,"
                          " target_branch_name) VALUES (?, ?, ?, 'direct', ?, ?, ?) RETURNING " ZQ_MERGE_COLUMNS,
                          Uuid::new_v4(), workspace_id, repo_id, merge_commit, utils::now_utc(), target_branch_name);
  if (!row) return std::unexpected(row.error());
  return DirectMerge::from(*row);
}

// A new pull request starts as open. Its merge time and merge commit are left out, and the
// conversion accepts them as null.
std::expected<PrMerge, DbError> Merge::create_pr(Executor ex, const Uuid& workspace_id, const Uuid& repo_id,
                                                 std::string_view target_branch_name, std::int64_t pr_number,
                                                 std::string_view pr_url) {
  auto row = fetch_one<MergeRow>(ex,
                                 "INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url,"
                                 " pr_status, created_at, target_branch_name)"
                                 " VALUES (?, ?, ?, 'pr', ?, ?, 'open', ?, ?) RETURNING " ZQ_MERGE_COLUMNS,
                                 Uuid::new_v4(), workspace_id, repo_id, pr_number, pr_url, utils::now_utc(),
                                 target_branch_name);
  if (!row) return std::unexpected(row.error());
  return PrMerge::from(*row);
}

std::expected<std::vector<PrMerge>, DbError> Merge::find_all_pr(Executor ex) {
  return converted<PrMerge>(fetch_all<MergeRow>(
      ex, "SELECT " ZQ_MERGE_COLUMNS " FROM merges WHERE merge_type = 'pr' ORDER BY created_at ASC"));
}

// Newest first, the reverse of find_all_pr, which lists the oldest first.
std::expected<std::vector<PrMerge>, DbError> Merge::get_open_prs(Executor ex) {
  return converted<PrMerge>(fetch_all<MergeRow>(ex, "SELECT " ZQ_MERGE_COLUMNS " FROM merges"
                                                    " WHERE merge_type = 'pr' AND pr_status = 'open'"
                                                    " ORDER BY created_at DESC"));
}

// An unknown status is bound as null, and COALESCE then keeps the stored one. The commit and the
// merge time have no such fallback: an open row updated with unknown and two empty values stays
// open, but loses any commit and time it had.
std::expected<void, DbError> Merge::update_status(Executor ex, const Uuid& id, MergeStatus status,
                                                  const std::optional<std::string>& merge_commit_sha,
                                                  const std::optional<utils::Timestamp>& merged_at) {
  // The table cannot hold "unknown"; writing it would fail the whole update.
  std::optional<MergeStatus> stored;
  if (status != MergeStatus::unknown) stored = status;
  return execute_void(ex,
                      "UPDATE merges SET pr_status = COALESCE(?, pr_status), pr_merge_commit_sha = ?,"
                      " pr_merged_at = ? WHERE id = ?",
                      stored, merge_commit_sha, merged_at, id);
}

// Both kinds come back in one list, newest first, and each row picks its own alternative.
std::expected<std::vector<Merge>, DbError> Merge::find_by_workspace_id(Executor ex, const Uuid& workspace_id) {
  return converted<Merge>(fetch_all<MergeRow>(
      ex, "SELECT " ZQ_MERGE_COLUMNS " FROM merges WHERE workspace_id = ? ORDER BY created_at DESC", workspace_id));
}

std::expected<std::vector<Merge>, DbError> Merge::find_by_workspace_and_repo_id(Executor ex, const Uuid& workspace_id,
                                                                                const Uuid& repo_id) {
  return converted<Merge>(fetch_all<MergeRow>(ex,
                                              "SELECT " ZQ_MERGE_COLUMNS " FROM merges"
                                              " WHERE workspace_id = ? AND repo_id = ? ORDER BY created_at DESC",
                                              workspace_id, repo_id));
}

// The inner query finds the newest pull request time per workspace, and the join fetches the row
// at that time. With one merged at 10:00 and one open at 11:00 the result is open. The type is
// tested again outside, since a direct merge with the same timestamp would join as well.
// Workspaces without a pull request are not in the map.
std::expected<std::map<Uuid, MergeStatus>, DbError> Merge::get_latest_pr_status_for_workspaces(Executor ex,
                                                                                               bool archived) {
  auto rows = fetch_all<std::tuple<Uuid, std::optional<MergeStatus>>>(
      ex,
      "SELECT m.workspace_id, m.pr_status FROM merges m"
      " JOIN (SELECT workspace_id, MAX(created_at) AS latest FROM merges WHERE merge_type = 'pr'"
      "       GROUP BY workspace_id) newest"
      "   ON m.workspace_id = newest.workspace_id AND m.created_at = newest.latest"
      " JOIN workspaces w ON m.workspace_id = w.id"
      " WHERE m.merge_type = 'pr' AND w.archived = ?",
      archived);
  if (!rows) return std::unexpected(rows.error());
  std::map<Uuid, MergeStatus> out;
  // A newest row with a null status leaves the workspace out and does not fall back to an older
  // one. If two rows share the newest time, the one read last wins.
  for (const auto& [workspace_id, status] : *rows)
    if (status) out.insert_or_assign(workspace_id, *status);
  return out;
}

}  // namespace zq::db::models

namespace zq::utils::json {

void Codec<db::models::Merge>::write(Writer& w, const db::models::Merge& m) {
  using namespace db::models;
  if (const auto* direct = std::get_if<DirectMerge>(&m.value)) {
    // The inner braces fill the tag base, and the merge is copied into the second base. The call
    // is qualified because a bare write would find this codec's own member first.
    json::write(w, TaggedDirect{{MergeType::direct}, *direct});
  } else {
    json::write(w, TaggedPr{{MergeType::pr}, std::get<PrMerge>(m.value)});
  }
}

}  // namespace zq::utils::json
