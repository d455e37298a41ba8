// Skill publications (table `skill_publications`): one attempt to list a
// skill in the marketplace, with its listing, review state and git hosting
// facts; with the two bodies that change it. Each query is one statement on
// the executor given (no transaction); a value can be replaced but never
// cleared. Records are plain values; the queries hold no state.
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

namespace zq::db::models {

// Absent and null keep the stored value.
struct UpsertSkillPublication {
  std::optional<std::string> demo_video_url;
  std::optional<std::vector<std::string>> media_urls;  // stored as compact JSON text
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> tags;  // stored as compact JSON text
  std::optional<bool> open_source;
  std::optional<std::string> git_platform;
};
BOOST_DESCRIBE_STRUCT(UpsertSkillPublication, (),
                      (demo_video_url, media_urls, description, category, tags, open_source, git_platform))

// Absent and null keep the stored value.
struct SetGitInfoPayload {
  std::optional<std::string> repo_url;
  std::optional<std::string> download_url;
  std::optional<std::string> issue_url;
  std::optional<std::int64_t> issue_number;
  std::optional<std::string> git_platform;
};
BOOST_DESCRIBE_STRUCT(SetGitInfoPayload, (), (repo_url, download_url, issue_url, issue_number, git_platform))

struct SkillPublication {
  std::string id;  // "pub_" and 32 lower-case hex digits
  std::string skill_id;
  std::optional<std::string> package_id;
  std::string status;  // "draft", "submitted", "published", "rejected" (or "building")
  std::optional<std::string> demo_video_url;
  std::string media_urls;  // JSON text, written as a string
  std::string description;
  std::optional<std::string> category;
  std::string tags;  // JSON text, written as a string
  std::optional<std::string> xpkg_path;
  std::optional<std::string> submitted_at;
  std::optional<std::string> published_at;
  std::string created_at;
  std::string updated_at;
  bool open_source = true;
  std::optional<std::string> repo_url;
  std::optional<std::string> download_url;
  std::optional<std::string> issue_url;
  std::optional<std::int64_t> issue_number;
  std::optional<std::string> reject_reason;
  std::optional<std::string> git_platform;

  // A new "draft" with every other column at its default.
  static std::expected<SkillPublication, DbError> create_draft(Executor ex, std::string_view skill_id);
  static std::expected<std::optional<SkillPublication>, DbError> find_by_id(Executor ex, std::string_view id);
  // The skill's newest publication, whatever its state.
  static std::expected<std::optional<SkillPublication>, DbError> find_by_skill_id(Executor ex,
                                                                                  std::string_view skill_id);
  // The four below change nothing, without error, for an unknown id.
  static std::expected<void, DbError> update(Executor ex, std::string_view id, const UpsertSkillPublication& data);
  // "submitted" stamps `submitted_at`, "published" `published_at`.
  static std::expected<void, DbError> update_status(Executor ex, std::string_view id, std::string_view status);
  static std::expected<void, DbError> reject(Executor ex, std::string_view id, std::string_view reason);
  static std::expected<void, DbError> set_git_info(Executor ex, std::string_view id, const SetGitInfoPayload& data);
  static std::expected<void, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(SkillPublication, (),
                      (id, skill_id, package_id, status, demo_video_url, media_urls, description, category, tags,
                       xpkg_path, submitted_at, published_at, created_at, updated_at, open_source, repo_url,
                       download_url, issue_url, issue_number, reject_reason, git_platform))

}  // namespace zq::db::models
