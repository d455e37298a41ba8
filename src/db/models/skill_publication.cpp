#include "db/models/skill_publication.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

#define SKILL_PUBLICATION_COLUMNS                                                                             \
  "id, skill_id, package_id, status, demo_video_url, media_urls, description, category, tags, xpkg_path,"   \
  " submitted_at, published_at, created_at, updated_at, open_source, repo_url, download_url, issue_url,"    \
  " issue_number, reject_reason, git_platform"

namespace {

std::string skill_publication_id() {
  std::string hex;
  for (char c : utils::Uuid::new_v4().to_string())
    if (c != '-') hex.push_back(c);
  return "pub_" + hex;
}

std::optional<std::string> skill_publication_list(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  try {
    return utils::json::to_json(*list);
  } catch (const std::exception&) {
    return std::string("[]");
  }
}

}  // namespace

std::expected<SkillPublication, DbError> SkillPublication::create_draft(Executor ex, std::string_view skill_id) {
  return fetch_one<SkillPublication>(
      ex, "INSERT INTO skill_publications (id, skill_id) VALUES (?, ?) RETURNING " SKILL_PUBLICATION_COLUMNS,
      skill_publication_id(), skill_id);
}

std::expected<std::optional<SkillPublication>, DbError> SkillPublication::find_by_id(Executor ex,
                                                                                      std::string_view id) {
  return fetch_optional<SkillPublication>(
      ex, "SELECT " SKILL_PUBLICATION_COLUMNS " FROM skill_publications WHERE id = ?", id);
}

std::expected<std::optional<SkillPublication>, DbError> SkillPublication::find_by_skill_id(Executor ex,
                                                                                            std::string_view skill_id) {
  // Drafts made in the same millisecond: the later one.
  return fetch_optional<SkillPublication>(ex,
                                          "SELECT " SKILL_PUBLICATION_COLUMNS
                                          " FROM skill_publications WHERE skill_id = ?"
                                          " ORDER BY created_at DESC, rowid DESC LIMIT 1",
                                          skill_id);
}

std::expected<void, DbError> SkillPublication::update(Executor ex, std::string_view id,
                                                      const UpsertSkillPublication& data) {
  return execute_void(
      ex,
      "UPDATE skill_publications SET demo_video_url = COALESCE(?2, demo_video_url),"
      " media_urls = COALESCE(?3, media_urls), description = COALESCE(?4, description),"
      " category = COALESCE(?5, category), tags = COALESCE(?6, tags), open_source = COALESCE(?7, open_source),"
      " git_platform = COALESCE(?8, git_platform), updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?1",
      id, data.demo_video_url, skill_publication_list(data.media_urls), data.description, data.category,
      skill_publication_list(data.tags), data.open_source, data.git_platform);
}

std::expected<void, DbError> SkillPublication::update_status(Executor ex, std::string_view id,
                                                             std::string_view status) {
  return execute_void(
      ex,
      "UPDATE skill_publications SET status = ?2,"
      " submitted_at = CASE WHEN ?2 = 'submitted' THEN " ZQ_SQL_NOW_MS " ELSE submitted_at END,"
      " published_at = CASE WHEN ?2 = 'published' THEN " ZQ_SQL_NOW_MS " ELSE published_at END,"
      " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?1",
      id, status);
}

std::expected<void, DbError> SkillPublication::reject(Executor ex, std::string_view id, std::string_view reason) {
  return execute_void(ex,
                                        "UPDATE skill_publications SET reject_reason = ?2, status = 'rejected',"
                                        " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?1",
                                        id, reason);
}

std::expected<void, DbError> SkillPublication::set_git_info(Executor ex, std::string_view id,
                                                            const SetGitInfoPayload& data) {
  return execute_void(
      ex,
      "UPDATE skill_publications SET repo_url = COALESCE(?2, repo_url), download_url = COALESCE(?3, download_url),"
      " issue_url = COALESCE(?4, issue_url), issue_number = COALESCE(?5, issue_number),"
      " git_platform = COALESCE(?6, git_platform), updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?1",
      id, data.repo_url, data.download_url, data.issue_url, data.issue_number, data.git_platform);
}

std::expected<void, DbError> SkillPublication::delete_(Executor ex, std::string_view id) {
  return execute_void(ex, "DELETE FROM skill_publications WHERE id = ?", id);
}

}  // namespace zq::db::models
