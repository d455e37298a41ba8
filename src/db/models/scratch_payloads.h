// The data records of the scratch payload kinds other than the follow-up draft
// (draft_follow_up.h): a new workspace's form, a new issue, a preview pane's
// settings, a workspace's notes and the web UI's layout preferences. The
// server reads and writes them whole and never interprets a field: every key
// written, absent values as null or empty, unknown keys dropped. Plain values.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/workspace_repo_input.h"
#include "records/profile_id.h"
#include "utils/json/value.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

using DraftWorkspaceRepo = WorkspaceRepoInput;

// An issue of a remote project the new workspace is to be linked to.
struct DraftWorkspaceLinkedIssue {
  std::string issue_id;
  std::string simple_id;
  std::string title;
  std::string remote_project_id;

  static constexpr std::string_view json_struct_name = "DraftWorkspaceLinkedIssue";
  bool operator==(const DraftWorkspaceLinkedIssue&) const = default;
};
BOOST_DESCRIBE_STRUCT(DraftWorkspaceLinkedIssue, (), (issue_id, simple_id, title, remote_project_id))

struct DraftWorkspaceData {
  std::string message;
  std::optional<utils::Uuid> project_id;
  std::vector<DraftWorkspaceRepo> repos;  // absent: empty; null is refused
  std::optional<executors::ExecutorProfileId> selected_profile;
  std::optional<DraftWorkspaceLinkedIssue> linked_issue;

  static constexpr std::array json_optional_keys{std::string_view("repos")};
  static constexpr std::string_view json_struct_name = "DraftWorkspaceData";
  bool operator==(const DraftWorkspaceData&) const = default;
};
BOOST_DESCRIBE_STRUCT(DraftWorkspaceData, (), (message, project_id, repos, selected_profile, linked_issue))

// Identifiers are kept as the UI sent them, not parsed.
struct DraftIssueData {
  std::string title;
  std::optional<std::string> description;
  std::string status_id;
  std::optional<std::string> priority;
  std::vector<std::string> assignee_ids;
  std::vector<std::string> tag_ids;
  bool create_draft_workspace = false;
  std::string project_id;
  std::optional<std::string> parent_issue_id;

  static constexpr std::array json_optional_keys{std::string_view("title"), std::string_view("assignee_ids"),
                                                 std::string_view("tag_ids"),
                                                 std::string_view("create_draft_workspace")};
  static constexpr std::string_view json_struct_name = "DraftIssueData";
  bool operator==(const DraftIssueData&) const = default;
};
BOOST_DESCRIBE_STRUCT(DraftIssueData, (), (title, description, status_id, priority, assignee_ids, tag_ids,
                                           create_draft_workspace, project_id, parent_issue_id))

struct PreviewSettingsData {
  std::string url;
  std::optional<std::string> screen_size;
  std::optional<std::int32_t> responsive_width;
  std::optional<std::int32_t> responsive_height;

  static constexpr std::string_view json_struct_name = "PreviewSettingsData";
  bool operator==(const PreviewSettingsData&) const = default;
};
BOOST_DESCRIBE_STRUCT(PreviewSettingsData, (), (url, screen_size, responsive_width, responsive_height))

struct WorkspaceNotesData {
  std::string content;

  static constexpr std::string_view json_struct_name = "WorkspaceNotesData";
  bool operator==(const WorkspaceNotesData&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceNotesData, (), (content))

// One workspace's panels.
struct WorkspacePanelStateData {
  std::optional<std::string> right_main_panel_mode;
  bool is_left_main_panel_visible = false;

  static constexpr std::string_view json_struct_name = "WorkspacePanelStateData";
  bool operator==(const WorkspacePanelStateData&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspacePanelStateData, (), (right_main_panel_mode, is_left_main_panel_visible))

// The UI's layout, one record for all its windows. Map keys are the UI's own
// (repository, section, pane and workspace keys); a key given twice inside a
// map keeps its later value.
struct UiPreferencesData {
  std::map<std::string, std::string> repo_actions;
  std::map<std::string, bool> expanded;
  std::optional<std::string> context_bar_position;
  std::map<std::string, utils::json::Value> pane_sizes;  // any JSON value, kept as sent
  std::map<std::string, std::vector<std::string>> collapsed_paths;
  std::optional<std::string> file_search_repo_id;
  std::optional<bool> is_left_sidebar_visible;
  std::optional<bool> is_right_sidebar_visible;
  std::optional<bool> is_terminal_visible;
  std::map<std::string, WorkspacePanelStateData> workspace_panel_states;

  static constexpr std::array json_optional_keys{std::string_view("repo_actions"), std::string_view("expanded"),
                                                 std::string_view("pane_sizes"), std::string_view("collapsed_paths"),
                                                 std::string_view("workspace_panel_states")};
  static constexpr std::string_view json_struct_name = "UiPreferencesData";
  bool operator==(const UiPreferencesData&) const = default;
};
BOOST_DESCRIBE_STRUCT(UiPreferencesData, (), (repo_actions, expanded, context_bar_position, pane_sizes, collapsed_paths,
                                              file_search_repo_id, is_left_sidebar_visible, is_right_sidebar_visible,
                                              is_terminal_visible, workspace_panel_states))

}  // namespace zq::db::models
