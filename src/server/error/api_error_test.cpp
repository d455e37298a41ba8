/*
 * Drives ApiError from the outside: errors of many kinds are built, turned into responses and log
 * text, and compared with exact expectations. Two tables of cases run through into_response() and
 * compare the status and the whole JSON body with what envelope() builds, the second one for Git
 * failures alone. Between them, one test pins to_string() without a response, and another captures
 * the log to show which answers leave a line there. The wording in the tables is what a client
 * receives, so a changed message in the error classes shows up here as a failed comparison.
 */
#include "server/error/api_error.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace zq::server {
namespace {

// std::get throws when the body holds another alternative, so a response without a text body fails
// the test instead of comparing as empty.
std::string body_of(const http::Response& r) { return std::get<std::string>(r.body); }

// The message is pasted in without JSON escaping, so an expected message must hold no double
// quote, backslash or control character; single quotes and backticks are fine. Key order and the
// lack of spaces are part of the comparison, since bodies are compared as text.
std::string envelope(std::string_view message) {
  return R"({"success":false,"data":null,"error_data":null,"message":")" + std::string(message) + R"("})";
}

// Git failures have their own table further down, because their answers depend on the kind inside
// GitServiceError.
TEST(ApiError, EveryKindAnswersItsStatusAndMessage) {
  struct Case {
    // Rows give the carried error directly, as in `{m::RepoError::not_found(), 404, ...}`, which
    // compiles only while ApiError's converting constructors stay implicit.
    ApiError error;
    unsigned status;
    std::string message;
  };
  // An owned copy, because a string_view does not convert implicitly to the std::string that each
  // row stores.
  const std::string internal(kInternalMessage);
  namespace m = db::models;
  // One database failure reused inside several model errors and the deployment error, to show that
  // the wrapper does not change the answer: 500 with the fixed message.
  const db::DbError locked(db::DbErrorKind::Database, "database is locked", 5);
  // Similar failures can answer differently by kind. A model's not_found() is a 404, but a bare
  // DbError::row_not_found() is a 500. A missing executor program is a 500 with the fixed message,
  // while a missing editor program is a 400 that names it. ApiError::internal() is the 500 in this
  // table that shows its own text. Multipart and scratch JSON errors are client errors, yet their
  // detail is replaced by a general sentence.
  const Case cases[] = {
      {m::ProjectError::not_found(), 404, "Project not found."},
      {m::ProjectError::database(locked), 500, internal},
      {m::ProjectError::create_failed("no name"), 500, internal},
      {m::RepoError::not_found(), 404, "Repository not found."},
      {m::RepoError::database(locked), 500, internal},
      {m::WorkspaceError(m::WorkspaceError::TaskNotFound{}), 404, "Task not found."},
      {m::WorkspaceError(m::WorkspaceError::ProjectNotFound{}), 404, "Project not found."},
      {m::WorkspaceError(m::WorkspaceError::ValidationError{"Branch name is empty"}), 400, "Branch name is empty"},
      {m::WorkspaceError(m::WorkspaceError::BranchNotFound{"feature/x"}), 404, "Branch 'feature/x' not found."},
      {m::WorkspaceError(locked), 500, internal},
      {m::SessionError(m::SessionError::NotFound{}), 404, "Session not found."},
      {m::SessionError(m::SessionError::WorkspaceNotFound{}), 404, "Workspace not found."},
      {m::SessionError(m::SessionError::ExecutorMismatch{"CLAUDE_CODE", "CODEX"}), 409,
       "Executor mismatch: session uses CLAUDE_CODE but request specified CODEX."},
      {m::SessionError(locked), 500, internal},
      {m::ExecutionProcessError(m::ExecutionProcessError::ExecutionProcessNotFound{}), 404,
       "Execution process not found."},
      {m::ExecutionProcessError(m::ExecutionProcessError::InvalidExecutorAction{}), 500, internal},
      {executors::ExecutorError::executable_not_found("npx"), 500, internal},
      {db::DbError(db::DbErrorKind::Database, "disk I/O error", 10), 500, internal},
      {db::DbError::row_not_found(), 500, internal},
      {services::git_host::GitHostError::unsupported_provider(), 500, internal},
      {ApiError::io(std::make_error_code(std::errc::permission_denied)), 500, internal},
      {http::MultipartError{"incomplete multipart stream"}, 400,
       "Failed to upload file. Please ensure the file is valid and try again."},
      {ApiError::unauthorized(), 401, "Unauthorized. Please sign in again."},
      {ApiError::bad_request("project_id is required for WebSocket stream"), 400,
       "project_id is required for WebSocket stream"},
      {ApiError::conflict("A project with this git repository path already exists"), 409,
       "A project with this git repository path already exists"},
      {ApiError::not_found("Task not found."), 404, "Task not found."},
      {ApiError::forbidden("Not yours"), 403, "Not yours"},
      {executors::CommandBuildError::empty_command(), 500, internal},
      {ApiError::internal("Skill host is not running"), 500, "Skill host is not running"},
      {ApiError::worktree_creation_failed("branch exists"), 422, "branch exists"},
      {services::config::ConfigError{services::config::ConfigError::Kind::ValidationError, "Executor not found"}, 500,
       internal},
      {services::config::editor::EditorOpenError::executable_not_found("cursor"), 400,
       "Editor executable 'cursor' not found in PATH"},
      {services::config::editor::EditorOpenError::invalid_command("base command is empty after parsing",
                                                                  services::config::EditorType::CUSTOM),
       400, "Editor command for Custom is invalid: base command is empty after parsing"},
      {services::config::editor::EditorOpenError::launch_failed("/opt/ed", "Permission denied",
                                                                services::config::EditorType::ZED),
       500, internal},
      {services::container::ContainerError::io(std::make_error_code(std::errc::io_error)), 500, internal},
      {deployment::DeploymentError(locked), 500, internal},
      {deployment::DeploymentError::remote_client_not_configured(), 400, "Remote client not configured"},
      {m::ScratchError(m::ScratchError::Json{"missing field `data`"}), 400, "Invalid scratch data format."},
      {m::ScratchError(m::ScratchError::TypeMismatch{"WORKSPACE_NOTES", "PREVIEW_SETTINGS"}), 400,
       "Scratch type mismatch: expected 'WORKSPACE_NOTES' but got 'PREVIEW_SETTINGS'."},
      {m::ScratchError(locked), 500, internal},
  };
  // The expectations do not stop the loop, so one run reports every row that differs.
  for (const auto& c : cases) {
    auto r = c.error.into_response();
    // Rows have no names, so the error's own text is printed to tell which one failed.
    EXPECT_EQ(r.status, c.status) << c.error.to_string();
    // The type must match exactly, without a charset parameter; a missing header reads as empty
    // and fails.
    EXPECT_EQ(r.headers.get("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(body_of(r), envelope(c.message)) << c.error.to_string();
  }
}

// These texts are for logs and differ from the client's messages: a missing project is "Project
// not found" here but "Project not found." with a full stop in the response.
TEST(ApiError, DisplayTexts) {
  EXPECT_EQ(ApiError(db::models::ProjectError::not_found()).to_string(), "Project not found");
  EXPECT_EQ(ApiError(db::models::RepoError::not_found()).to_string(), "Repository not found");
  // A database error appears as its bare message, with neither a prefix nor the code 5.
  EXPECT_EQ(ApiError(db::DbError(db::DbErrorKind::Database, "locked", 5)).to_string(), "locked");
  EXPECT_EQ(ApiError(http::MultipartError{"bad"}).to_string(), "Multipart error: bad");
  EXPECT_EQ(ApiError(services::git_host::GitHostError(services::git_host::GitHostError::Kind::AuthFailed, "x")).to_string(),
            "Authentication failed: x");
  // The part after the prefix is the error_code's own message, which comes from the platform's C
  // library.
  EXPECT_EQ(ApiError::io(std::make_error_code(std::errc::no_such_file_or_directory)).to_string(),
            "IO error: No such file or directory");
  EXPECT_EQ(ApiError(executors::ExecutorError::executable_not_found("npx")).to_string(),
            "Executable `npx` not found in PATH");
  EXPECT_EQ(ApiError(executors::CommandBuildError::empty_command()).to_string(),
            "base command is empty after parsing");
  EXPECT_EQ(ApiError::unauthorized().to_string(), "Unauthorized");
  EXPECT_EQ(ApiError::bad_request("x").to_string(), "Bad request: x");
  EXPECT_EQ(ApiError::conflict("x").to_string(), "Conflict: x");
  EXPECT_EQ(ApiError::forbidden("x").to_string(), "Forbidden: x");
  EXPECT_EQ(ApiError::internal("x").to_string(), "Internal error: x");
  EXPECT_EQ(ApiError::worktree_creation_failed("x").to_string(), "Worktree creation failed: x");
}

// Covers both sides of the split: the log gets the detail, the client does not.
TEST(ApiError, InternalFailuresAreLoggedWithKindAndTextButNotShown) {
  // Must exist before the first into_response() call, because the lines are later compared as a
  // complete list.
  test::LogCapture logs;
  auto r = ApiError(db::DbError(db::DbErrorKind::Database, "database is locked", 5)).into_response();
  // "locked" occurs in the error's text but not in the fixed message, so finding it would mean
  // that the detail leaked into the body.
  EXPECT_EQ(body_of(r).find("locked"), std::string::npos);
  // Called only for its effect on the log: a 400 must leave no line between the two internal
  // failures.
  ApiError::bad_request("nope").into_response();
  ApiError(executors::CommandBuildError::invalid_base("a 'b")).into_response();
  // The whole list is compared, so an extra line fails as surely as a missing one, and the order
  // is that of the calls. The extra parentheses keep the commas inside the braces from splitting
  // the macro's arguments.
  EXPECT_EQ(logs.lines(), (std::vector<test::LogLine>{
                              {spdlog::level::err, "request failed (Database): database is locked"},
                              {spdlog::level::err, "request failed (CommandBuild): base command cannot be parsed: a 'b"}}))
      << "client errors are not logged";
}

// The status follows the kind inside GitServiceError, not the wrapper: the same ApiError
// alternative answers 400, 401, 404, 409 or 500.
TEST(ApiError, GitFailuresAnswerByTheirKind) {
  using git::GitCliError;
  using git::GitServiceError;
  // The route an error takes matters: rebase_in_progress() made by GitServiceError is a 409 with
  // advice, but the same condition wrapped by from_cli() is a 500. Of the errors wrapped by
  // from_cli() here, the authentication failure alone gets a status of its own, 401. Unlike a
  // database failure, a Git 500 shows its text to the client after "Git operation failed: ".
  const struct {
    // Kept as the Git error rather than an ApiError, so that the loop can compare the text before
    // and after wrapping.
    GitServiceError error;
    unsigned status;
    std::string message;
  } cases[] = {
      {GitServiceError::from_cli(GitCliError::auth_failed("Permission denied (publickey)")), 401,
       "Permission denied (publickey). Check your git credentials or SSH keys and try again."},
      {GitServiceError::from_cli(GitCliError::push_rejected("non-fast-forward")), 500,
       "Git operation failed: push rejected: non-fast-forward"},
      {GitServiceError::from_cli(GitCliError::rebase_in_progress()), 500,
       "Git operation failed: " + GitServiceError::from_cli(GitCliError::rebase_in_progress()).to_string()},
      {GitServiceError::invalid_repository("git rebase --continue failed: No rebase in progress?"), 400,
       "git rebase --continue failed: No rebase in progress?"},
      {GitServiceError::branch_not_found("release"), 404, "Branch 'release' not found. Try changing the target branch."},
      {GitServiceError::merge_conflicts("Merge failed due to conflicts.", {"a.txt"}), 409,
       "Merge failed due to conflicts."},
      {GitServiceError::branches_diverged("base moved"), 409,
       "base moved; Rebase onto the target branch first, then retry the merge."},
      {GitServiceError::worktree_dirty("main", "a.txt"), 409,
       "Branch 'main' has uncommitted changes (a.txt). Commit or revert them before retrying."},
      {GitServiceError::stash_pop_conflict("/src/api", "b.txt"), 409,
       "Merge succeeded, but restoring uncommitted changes in '/src/api' caused conflicts: b.txt. Please resolve "
       "them manually."},
      {GitServiceError::rebase_in_progress(), 409,
       "A rebase is already in progress. Resolve conflicts or abort the rebase, then retry."},
      {GitServiceError::unborn_branch("/src/empty"), 400, "Repository has no commits yet: /src/empty"},
      {GitServiceError::io("disk full"), 500, "Git operation failed: disk full"},
  };
  for (const auto& c : cases) {
    const ApiError error(c.error);
    // The name stands for the carried error type, so it is the same for each row whatever the Git
    // kind is.
    EXPECT_EQ(error.kind_name(), "GitService");
    // Wrapping adds no prefix to the text.
    EXPECT_EQ(error.to_string(), c.error.to_string());
    auto r = error.into_response();
    EXPECT_EQ(r.status, c.status) << c.error.to_string();
    EXPECT_EQ(body_of(r), envelope(c.message)) << c.error.to_string();
  }
}

}  // namespace
}  // namespace zq::server
