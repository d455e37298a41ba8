/*
 * Pins the display text of each error kind and checks which ways of making an I/O error keep the
 * operating system's code. The texts are compared whole, so a changed prefix or wrapped message
 * fails here.
 */
#include "executors/executor_error.h"

#include <gtest/gtest.h>

namespace zq::executors {
namespace {

TEST(ExecutorError, DisplayTexts) {
  using E = ExecutorError;
  // The kinds differ in what they add. JSON and TOML errors show their text bare, a start failure
  // shows the system's message for its code, and wrapped approval and command errors appear
  // without a prefix of their own.
  const std::pair<ExecutorError, std::string> cases[] = {
      {E::follow_up_not_supported("x"), "Follow-up is not supported: x"},
      {E::spawn_error(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory"},
      {E::unknown_executor_type("X"), "Unknown executor type: X"},
      {E::io(utils::IoError{utils::IoError::Kind::other, "Failed to create pipe: Too many open files"}),
       "I/O error: Failed to create pipe: Too many open files"},
      {E::json("expected value at line 1 column 1"), "expected value at line 1 column 1"},
      {E::toml_serialize("unsupported type"), "unsupported type"},
      {E::toml_deserialize("expected `=`"), "expected `=`"},
      {E::approval_error(ExecutorApprovalError::session_not_registered()), "executor approval session not registered"},
      {E::approval_error(ExecutorApprovalError::request_failed("timed out")),
       "executor approval request failed: timed out"},
      {E::approval_error(ExecutorApprovalError::service_unavailable()), "executor approval service unavailable"},
      {E::approval_error(ExecutorApprovalError::cancelled()), "executor approval request cancelled"},
      {E::command_build(CommandBuildError::invalid_base("a 'b")), "base command cannot be parsed: a 'b"},
      {E::command_build(CommandBuildError::empty_command()), "base command is empty after parsing"},
      {E::command_build(CommandBuildError::quote_error("NUL byte")), "failed to quote command: NUL byte"},
      {E::command_build(CommandBuildError::invalid_shell_params("d")), "invalid shell parameters: d"},
      {E::executable_not_found("npx"), "Executable `npx` not found in PATH"},
      {E::setup_helper_not_supported(), "Setup helper not supported"},
      {E::auth_required("log in"), "Auth required: log in"},
      {E::plan_denied("no"), "Plan denied: no"},
      {E::security_blocked("rm -rf /"), "Blocked by security policy: rm -rf /"},
  };
  // The loop goes on after a mismatch, so one run shows every text that differs.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

// The operating system's error stays beside its text, so a broken pipe can be told apart.
TEST(ExecutorError, AnIoErrorFromACodeKeepsIt) {
  const auto broken = ExecutorError::io(std::make_error_code(std::errc::broken_pipe));
  EXPECT_EQ(broken.kind, ExecutorError::Kind::Io);
  // An error code compares with std::errc by meaning and not by message, which is how a caller can
  // recognise a broken pipe.
  EXPECT_EQ(broken.code, std::errc::broken_pipe);
  EXPECT_EQ(broken.to_string(), "I/O error: Broken pipe");
  // This overload takes over the message alone, so the code stays at its default, which tests as
  // false.
  EXPECT_FALSE(ExecutorError::io(utils::IoError{utils::IoError::Kind::other, "x"}).code);
}

}  // namespace
}  // namespace zq::executors
