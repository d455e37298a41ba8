/*
 * Turns an ApiError, a variant over the failures the routes can meet, into an HTTP reply.
 * into_response visits the variant to pick a status and the text the client sees, and leaves the
 * remote-client, git and migration errors to helpers of their own. Many server-side failures get
 * only the fixed kInternalMessage, while kind_name and to_string supply the detail for the log.
 * The client's text and the log's text are thus separate mappings, and a new alternative needs a
 * lambda in each of the three visits.
 */
#include "server/error/api_error.h"

#include "utils/json/record.h"
#include "utils/json/response.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>


namespace zq::server {

namespace models = db::models;

namespace {

// Joins several lambdas into one callable, from whose overloads std::visit chooses by the
// alternative's type. The visits below have no catch-all lambda, so an alternative that no lambda
// accepts stops the build instead of getting a default answer.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// What a failure becomes for the client: the HTTP status and the message put in the error
// envelope. The status alone also decides whether the failure is logged.
struct Answer {
  unsigned status;
  std::string message;
};

// The message of an Http failure: the body's JSON "error" text, else the body itself.
std::string remote_http_message(const std::string& body) {
  // Without this, an empty body would fail to parse and come back as an empty message.
  if (body.empty()) return "Remote service error. Please try again.";
  // The false turns exceptions off: text that is not JSON yields a discarded value, for which
  // is_object() is false, so a plain body such as busy is returned as it is. {"error":"quota"}
  // gives quota, while {"error":5} comes back whole because its value is not a string.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_object() && j.contains("error") && j["error"].is_string()) return j["error"].get<std::string>();
  return body;
}

// Works in two steps: the kind alone decides for everything but Api, which goes on to the handoff
// code. Neither switch has a default, so a compiler that checks enum switches can point at a newly
// added enumerator.
Answer remote_client_answer(const services::remote_client::RemoteClientError& e) {
  using Kind = services::remote_client::RemoteClientError::Kind;
  switch (e.kind) {
    case Kind::Transport: return {502, "Remote service unavailable. Please try again."};
    case Kind::Timeout: return {504, "Remote service timeout. Please try again."};
    case Kind::Http: {
      const unsigned status = e.status;
      // The remote status is passed on only if it has three digits: 404 stays 404, while 0 or 1000
      // becomes 502. A remote 5xx therefore also counts as a server failure in into_response and
      // is logged there.
      return {status >= 100 && status <= 999 ? status : 502u, remote_http_message(e.detail)};
    }
    case Kind::Auth: return {401, "Unauthorized. Please sign in again."};
    case Kind::Json: return {400, "Unexpected response from remote service."};
    case Kind::Url: return {400, "Remote service URL is invalid."};
    case Kind::Storage: return {500, "Failed to persist credentials locally. Please retry."};
    case Kind::Token: return {502, "Remote service returned an invalid access token. Please sign in again."};
    case Kind::Api: break;
  }
  using Code = services::remote_client::HandoffErrorCode;
  // Reached for Api. Faults of the provider or inside the remote service give 502 and so are
  // logged; the other codes give a 4xx.
  switch (e.code) {
    case Code::UnsupportedProvider: return {400, "Unsupported authentication provider."};
    case Code::InvalidReturnUrl: return {400, "Invalid return URL."};
    case Code::InvalidChallenge: return {400, "Invalid authentication challenge."};
    case Code::ProviderError: return {502, "Authentication provider error. Please try again."};
    case Code::NotFound: return {404, "The requested resource was not found."};
    case Code::Expired: return {401, "The link or token has expired."};
    case Code::AccessDenied: return {403, "Access denied."};
    case Code::InternalError: return {502, "Internal remote service error. Please try again."};
    case Code::Other: break;
  }
  // Code Other ends here: it has no fixed sentence, so the client is shown the error's own detail.
  return {400, "Authentication error: " + e.detail};
}

// The meaning of e.message depends on the kind: BranchNotFound, WorktreeDirty and StashPopConflict
// insert it between quotes as a name, while the other cases that use it pass it on as readable
// text.
Answer git_answer(const git::GitServiceError& e) {
  using Kind = git::GitServiceError::Kind;
  switch (e.kind) {
    case Kind::GitCLI:
      // cli may be empty, so it is tested before it is read. Only a failed authentication has its
      // own answer; other command failures, and a GitCLI error without cli, leave the switch for
      // the 500 at the end.
      if (e.cli && e.cli->kind == git::GitCliError::Kind::AuthFailed)
        return {401, e.cli->message + ". Check your git credentials or SSH keys and try again."};
      break;
    case Kind::InvalidRepository: return {400, e.message};
    case Kind::BranchNotFound: return {404, fmt::format("Branch '{}' not found. Try changing the target branch.", e.message)};
    case Kind::MergeConflicts: return {409, e.message};
    case Kind::BranchesDiverged: return {409, e.message + "; Rebase onto the target branch first, then retry the merge."};
    case Kind::WorktreeDirty:
      return {409, fmt::format("Branch '{}' has uncommitted changes ({}). Commit or revert them before retrying.",
                               e.message, e.files)};
    case Kind::StashPopConflict:
      return {409, fmt::format("Merge succeeded, but restoring uncommitted changes in '{}' caused conflicts: {}. "
                               "Please resolve them manually.",
                               e.message, e.files)};
    case Kind::RebaseInProgress:
      return {409, "A rebase is already in progress. Resolve conflicts or abort the rebase, then retry."};
    case Kind::UnbornBranch: return {400, "Repository has no commits yet: " + e.message};
    // Kinds without a case share the 500 below, and a newly added kind joins them until it is
    // given one.
    default: break;
  }
  // Unlike the 500s that carry kInternalMessage, this one shows the git error's text to the
  // client.
  return {500, "Git operation failed: " + e.to_string()};
}

Answer migration_answer(const services::migration::MigrationError& e) {
  using Kind = services::migration::MigrationError::Kind;
  switch (e.kind) {
    case Kind::Remote:
      // A remote failure during a migration is answered like the same failure outside one: a
      // Timeout gives 504 with the same text. If the nested error is absent there is nothing to
      // map, and the answer is the general 500.
      if (e.remote) return remote_client_answer(*e.remote);
      break;
    case Kind::AlreadyInProgress: return {409, "Migration already in progress."};
    case Kind::Database:
    case Kind::WorkspaceList: break;
  }
  return {500, std::string(kInternalMessage)};
}

}  // namespace

// A remote client that is not configured is stored as BadRequest, so it answers 400 with its text,
// is named BadRequest and is not logged. Other deployment errors are kept as they are and answer
// 500. The kind is read before e is moved from, because the condition of ?: is evaluated first;
// both branches are wrapped in Kind to give the operator one common type.
ApiError::ApiError(deployment::DeploymentError e)
    : kind_(e.kind() == deployment::DeploymentError::Kind::RemoteClientNotConfigured
                ? Kind(BadRequest{e.to_string()})
                : Kind(std::move(e))) {}

// The label used in the log line. The lambdas return string literals, so the view stays valid
// after the ApiError is gone.
std::string_view ApiError::kind_name() const {
  return std::visit(Overload{
                        [](const models::ProjectError&) { return "Project"; },
                        [](const models::RepoError&) { return "Repo"; },
                        [](const models::WorkspaceError&) { return "Workspace"; },
                        [](const models::SessionError&) { return "Session"; },
                        [](const models::ExecutionProcessError&) { return "ExecutionProcess"; },
                        [](const executors::ExecutorError&) { return "Executor"; },
                        [](const db::DbError&) { return "Database"; },
                        [](const services::git_host::GitHostError&) { return "GitHost"; },
                        [](const http::MultipartError&) { return "Multipart"; },
                        [](const Io&) { return "Io"; },
                        [](const Unauthorized&) { return "Unauthorized"; },
                        [](const BadRequest&) { return "BadRequest"; },
                        [](const Conflict&) { return "Conflict"; },
                        [](const NotFound&) { return "NotFound"; },
                        [](const Forbidden&) { return "Forbidden"; },
                        [](const executors::CommandBuildError&) { return "CommandBuild"; },
                        [](const Internal&) { return "Internal"; },
                        [](const WorktreeCreationFailed&) { return "WorktreeCreationFailed"; },
                        [](const services::config::ConfigError&) { return "Config"; },
                        [](const services::config::editor::EditorOpenError&) { return "EditorOpen"; },
                        [](const deployment::DeploymentError&) { return "Deployment"; },
                        [](const services::container::ContainerError&) { return "Container"; },
                        [](const services::remote_client::RemoteClientError&) { return "RemoteClient"; },
                        [](const models::ScratchError&) { return "Scratch"; },
                        [](const git::GitServiceError&) { return "GitService"; },
                        [](const services::migration::MigrationError&) { return "MigrationError"; },
                    },
                    kind_);
}

// The text for the log, including detail that into_response withholds from the client. std::visit
// needs the same return type from every lambda, which is why Unauthorized builds a std::string
// instead of returning a literal. The prefixes belong to this form only: a BadRequest with the
// text x reads "Bad request: x" here, but just "x" in the reply.
std::string ApiError::to_string() const {
  return std::visit(Overload{
                        [](const models::ProjectError& e) { return e.message(); },
                        [](const models::RepoError& e) { return e.message(); },
                        [](const models::WorkspaceError& e) { return e.to_string(); },
                        [](const models::SessionError& e) { return e.to_string(); },
                        [](const models::ExecutionProcessError& e) { return e.to_string(); },
                        [](const executors::ExecutorError& e) { return e.to_string(); },
                        [](const db::DbError& e) { return e.to_string(); },
                        [](const services::git_host::GitHostError& e) { return e.message(); },
                        [](const http::MultipartError& e) { return "Multipart error: " + e.message; },
                        [](const Io& e) { return "IO error: " + e.code.message(); },
                        [](const Unauthorized&) { return std::string("Unauthorized"); },
                        [](const BadRequest& e) { return "Bad request: " + e.text; },
                        [](const Conflict& e) { return "Conflict: " + e.text; },
                        [](const NotFound& e) { return "Not found: " + e.text; },
                        [](const Forbidden& e) { return "Forbidden: " + e.text; },
                        [](const executors::CommandBuildError& e) { return e.to_string(); },
                        [](const Internal& e) { return "Internal error: " + e.text; },
                        [](const WorktreeCreationFailed& e) { return "Worktree creation failed: " + e.text; },
                        [](const services::config::ConfigError& e) { return e.to_string(); },
                        [](const services::config::editor::EditorOpenError& e) { return e.to_string(); },
                        [](const deployment::DeploymentError& e) { return e.to_string(); },
                        [](const services::container::ContainerError& e) { return e.to_string(); },
                        [](const services::remote_client::RemoteClientError& e) { return e.message(); },
                        [](const models::ScratchError& e) { return e.to_string(); },
                        [](const git::GitServiceError& e) { return e.to_string(); },
                        [](const services::migration::MigrationError& e) { return e.to_string(); },
                    },
                    kind_);
}

// Chooses the answer first and logs by its status afterwards, so moving a failure across the 500
// line also changes whether it is logged. The error itself is not changed.
http::Response ApiError::into_response() const {
  const std::string internal(kInternalMessage);
  // The lambdas may capture internal by reference because they run before this call returns.
  // Internal sends its own text with its 500, so whoever builds one decides what the client reads.
  // WorktreeCreationFailed answers 422 and therefore stays out of the log.
  Answer a = std::visit(
      Overload{
          [&](const models::ProjectError& e) {
            return e.kind() == models::ProjectError::Kind::NotFound ? Answer{404, "Project not found."}
                                                                     : Answer{500, internal};
          },
          [&](const models::RepoError& e) {
            return e.kind() == models::RepoError::Kind::NotFound ? Answer{404, "Repository not found."}
                                                                  : Answer{500, internal};
          },
          [&](const models::WorkspaceError& e) {
            // The error holds a variant of its own, so a second visit picks the case. A
            // ValidationError's text becomes the whole message, while a DbError is hidden behind
            // the internal one.
            return std::visit(
                Overload{
                    [](const models::WorkspaceError::TaskNotFound&) { return Answer{404, "Task not found."}; },
                    [](const models::WorkspaceError::ProjectNotFound&) { return Answer{404, "Project not found."}; },
                    [](const models::WorkspaceError::ValidationError& v) { return Answer{400, v.text}; },
                    [](const models::WorkspaceError::BranchNotFound& b) {
                      return Answer{404, fmt::format("Branch '{}' not found.", b.branch)};
                    },
                    [&](const db::DbError&) { return Answer{500, internal}; },
                },
                e.value);
          },
          [&](const models::SessionError& e) {
            // A missing session and a missing workspace are both 404, and only the message tells
            // them apart.
            return std::visit(
                Overload{
                    [](const models::SessionError::NotFound&) { return Answer{404, "Session not found."}; },
                    [](const models::SessionError::WorkspaceNotFound&) { return Answer{404, "Workspace not found."}; },
                    [](const models::SessionError::ExecutorMismatch& m) {
                      // For a session on A and a request for B, the client reads "Executor
                      // mismatch: session uses A but request specified B."
                      return Answer{409, fmt::format("Executor mismatch: session uses {} but request specified {}.",
                                                     m.expected, m.actual)};
                    },
                    [&](const db::DbError&) { return Answer{500, internal}; },
                },
                e.value);
          },
          [&](const models::ExecutionProcessError& e) {
            // Only the not-found alternative is tested. The others, and ones added later, answer
            // 500 without a compile error, unlike in the nested visits above.
            return std::holds_alternative<models::ExecutionProcessError::ExecutionProcessNotFound>(e.value)
                       ? Answer{404, "Execution process not found."}
                       : Answer{500, internal};
          },
          [&](const executors::ExecutorError&) { return Answer{500, internal}; },
          [&](const db::DbError&) { return Answer{500, internal}; },
          [&](const services::git_host::GitHostError&) { return Answer{500, internal}; },
          [&](const Io&) { return Answer{500, internal}; },
          [&](const executors::CommandBuildError&) { return Answer{500, internal}; },
          [](const http::MultipartError&) {
            // The multipart error's own message is left out of the reply; to_string still carries
            // it.
            return Answer{400, "Failed to upload file. Please ensure the file is valid and try again."};
          },
          [](const Unauthorized&) { return Answer{401, "Unauthorized. Please sign in again."}; },
          [](const BadRequest& e) { return Answer{400, e.text}; },
          [](const Conflict& e) { return Answer{409, e.text}; },
          [](const NotFound& e) { return Answer{404, e.text}; },
          [](const Forbidden& e) { return Answer{403, e.text}; },
          [](const Internal& e) { return Answer{500, e.text}; },
          [](const WorktreeCreationFailed& e) { return Answer{422, e.text}; },
          [&](const services::config::ConfigError&) { return Answer{500, internal}; },
          [&](const services::config::editor::EditorOpenError& e) {
            // The system's text of a failed start stays in the log.
            return e.kind == services::config::editor::EditorOpenError::Kind::LaunchFailed ? Answer{500, internal}
                                                                                            : Answer{400, e.to_string()};
          },
          [&](const deployment::DeploymentError&) { return Answer{500, internal}; },
          [&](const services::container::ContainerError&) { return Answer{500, internal}; },
          [](const services::remote_client::RemoteClientError& e) { return remote_client_answer(e); },
          [&](const models::ScratchError& e) {
            // Malformed JSON and a mismatched type get a 400; whatever else the variant holds
            // falls through to the 500.
            if (std::holds_alternative<models::ScratchError::Json>(e.value))
              return Answer{400, "Invalid scratch data format."};
            // The full stop is added because to_string, as used in the log, is turned into a
            // sentence for the client here.
            if (std::holds_alternative<models::ScratchError::TypeMismatch>(e.value)) return Answer{400, e.to_string() + "."};
            return Answer{500, internal};
          },
          [](const git::GitServiceError& e) { return git_answer(e); },
          [&](const services::migration::MigrationError& e) { return migration_answer(e); },
      },
      kind_);
  // This is where detail replaced by kInternalMessage is kept: the kind and the full text go to
  // the log. The 502 and 504 answers of the remote client are logged too, while a 4xx leaves no
  // entry here.
  if (a.status >= 500) spdlog::error("request failed ({}): {}", kind_name(), to_string());
  // Unit fills the envelope's data type, as an error has no data to send. Of the failure, only the
  // message goes into the body; the kind's name does not.
  return http::Response::json(a.status, utils::json::to_json(utils::ApiResponse<utils::Unit>::error(a.message)));
}

}  // namespace zq::server
