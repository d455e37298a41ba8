// The pull-request routes' request and reply records and their typed
// refusals (sent in `error_data` with `success` false, each tagged by a
// leading "type"). Requests are read by the record layer before a handler
// runs. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/models/merge.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/attempts/git_host/types.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::task_attempts {

// Only `auto_generate_description` is listed as an optional key: a request that leaves it out, as
// the tests' plain body does, keeps the default false. The `std::optional` members say for
// themselves that a value may be missing.
struct CreatePrApiRequest {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> target_branch;  // absent: the workspace's target for the repository
  std::optional<bool> draft;
  utils::Uuid repo_id;
  bool auto_generate_description = false;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("auto_generate_description")};
};
// Boost.Describe knows only the members named in this list. A field added to the struct but not
// here stays invisible to whatever walks the description, so both must change together.
BOOST_DESCRIBE_STRUCT(CreatePrApiRequest, (), (title, body, target_branch, draft, repo_id, auto_generate_description))

struct AttachExistingPrRequest {
  utils::Uuid repo_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(AttachExistingPrRequest, (), (repo_id))

struct GetPrCommentsQuery {
  utils::Uuid repo_id;
};
BOOST_DESCRIBE_STRUCT(GetPrCommentsQuery, (), (repo_id))

struct AttachPrResponse {
  bool pr_attached = false;
  // These three stay empty when `pr_attached` is false, and the reply then shows each as null
  // instead of leaving the key out.
  std::optional<std::string> pr_url;
  std::optional<std::int64_t> pr_number;
  std::optional<db::models::MergeStatus> pr_status;
};
BOOST_DESCRIBE_STRUCT(AttachPrResponse, (), (pr_attached, pr_url, pr_number, pr_status))

struct PrCommentsResponse {
  std::vector<services::git_host::UnifiedPrComment> comments;
};
BOOST_DESCRIBE_STRUCT(PrCommentsResponse, (), (comments))

struct CreateWorkspaceFromPrResponse {
  db::models::Workspace workspace;
  db::models::Task task;
};
BOOST_DESCRIBE_STRUCT(CreateWorkspaceFromPrResponse, (), (workspace, task))

namespace pr_refusal {
// The payload of a tag that has nothing to add: the refusal is then just its tag, as in
// {"type":"unsupported_provider"}.
struct None {};
BOOST_DESCRIBE_STRUCT(None, (), ())
struct Provider {
  services::git_host::ProviderKind provider = services::git_host::ProviderKind::unknown;
};
BOOST_DESCRIBE_STRUCT(Provider, (), (provider))
struct Branch {
  std::string branch;
};
BOOST_DESCRIBE_STRUCT(Branch, (), (branch))
struct Message {
  std::string message;
};
BOOST_DESCRIBE_STRUCT(Message, (), (message))

enum class PrTag {
  // Each enumerator's position is the index of its alternative in `PrError`, so
  // target_branch_not_found, fourth when counted from zero, goes with `in_place_index<4>`.
  // Inserting or moving one means moving the alternative and the factory's index too.
  cli_not_installed,
  cli_not_logged_in,
  // Here the signed-out tag comes before the missing-tool one, the reverse of the `cli_` pair
  // above, hence index 2 for not logged in and 3 for not installed.
  git_cli_not_logged_in,
  git_cli_not_installed,
  target_branch_not_found,
  unsupported_provider
};
BOOST_DESCRIBE_ENUM(PrTag, cli_not_installed, cli_not_logged_in, git_cli_not_logged_in, git_cli_not_installed,
                    target_branch_not_found, unsupported_provider)
enum class CommentsTag { no_pr_attached, cli_not_installed, cli_not_logged_in };
// Has no tag for an unknown provider, so the comments route cannot report one as a typed refusal;
// the test expects status 500 there.
BOOST_DESCRIBE_ENUM(CommentsTag, no_pr_attached, cli_not_installed, cli_not_logged_in)
enum class FromPrTag {
  pr_not_found,
  branch_fetch_failed,
  cli_not_installed,
  auth_failed,
  unsupported_provider,
  repo_not_in_project
};
BOOST_DESCRIBE_ENUM(FromPrTag, pr_not_found, branch_fetch_failed, cli_not_installed, auth_failed,
                    unsupported_provider, repo_not_in_project)
}  // namespace pr_refusal

// The alternatives stand in the order of the tags.
struct PrError : std::variant<pr_refusal::Provider, pr_refusal::Provider, pr_refusal::None, pr_refusal::None,
                              pr_refusal::Branch, pr_refusal::None> {
  using variant::variant;
  using json_tag_type = pr_refusal::PrTag;
  // The tag's name is stored under this key beside the payload's own fields, for example
  // {"type":"target_branch_not_found","branch":"origin/main"}.
  static constexpr std::string_view json_tag_key = "type";

  // The factories construct by index because `Provider` and `None` each stand several times among
  // the alternatives. Construction by type could not tell cli_not_installed (0) from
  // cli_not_logged_in (1), and the index alone decides which tag is sent.
  static PrError cli_not_installed(services::git_host::ProviderKind p) {
    return PrError(std::in_place_index<0>, pr_refusal::Provider{p});
  }
  static PrError cli_not_logged_in(services::git_host::ProviderKind p) {
    return PrError(std::in_place_index<1>, pr_refusal::Provider{p});
  }
  static PrError git_cli_not_logged_in() { return PrError(std::in_place_index<2>); }
  static PrError git_cli_not_installed() { return PrError(std::in_place_index<3>); }
  static PrError target_branch_not_found(std::string branch) {
    return PrError(std::in_place_index<4>, pr_refusal::Branch{std::move(branch)});
  }
  static PrError unsupported_provider() { return PrError(std::in_place_index<5>); }
};

// Follows the same rule as `PrError`: the alternatives line up with `CommentsTag`, index 0 being
// no_pr_attached without a payload.
struct GetPrCommentsError : std::variant<pr_refusal::None, pr_refusal::Provider, pr_refusal::Provider> {
  using variant::variant;
  using json_tag_type = pr_refusal::CommentsTag;
  static constexpr std::string_view json_tag_key = "type";

  static GetPrCommentsError no_pr_attached() { return GetPrCommentsError(std::in_place_index<0>); }
  static GetPrCommentsError cli_not_installed(services::git_host::ProviderKind p) {
    return GetPrCommentsError(std::in_place_index<1>, pr_refusal::Provider{p});
  }
  static GetPrCommentsError cli_not_logged_in(services::git_host::ProviderKind p) {
    return GetPrCommentsError(std::in_place_index<2>, pr_refusal::Provider{p});
  }
};

// This route produces only branch_fetch_failed and repo_not_in_project.
struct CreateFromPrError
    : std::variant<pr_refusal::None, pr_refusal::Message, pr_refusal::Provider, pr_refusal::Message,
                   pr_refusal::None, pr_refusal::None> {
  using variant::variant;
  using json_tag_type = pr_refusal::FromPrTag;
  static constexpr std::string_view json_tag_key = "type";

  // `Message` stands at index 1 and again at index 3 for auth_failed, so a wrong index here would
  // still compile and send the other tag.
  static CreateFromPrError branch_fetch_failed(std::string message) {
    return CreateFromPrError(std::in_place_index<1>, pr_refusal::Message{std::move(message)});
  }
  static CreateFromPrError repo_not_in_project() { return CreateFromPrError(std::in_place_index<5>); }
};

}  // namespace zq::server::routes::task_attempts
