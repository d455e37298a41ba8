// The error of every executor operation: fourteen kinds with fixed display
// texts, which the orchestration records and shows; two wrap the errors of
// approvals and command building and display them unchanged. Plain value.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "executors/approvals/executor_approval_error.h"
#include "executors/command_build_error.h"
#include "utils/async/stream.h"

namespace zq::executors {

struct ExecutorError {
  enum class Kind {
    FollowUpNotSupported,
    SpawnError,
    UnknownExecutorType,
    Io,
    Json,
    TomlSerialize,
    TomlDeserialize,
    ExecutorApprovalError,
    CommandBuild,
    ExecutableNotFound,
    SetupHelperNotSupported,
    AuthRequired,
    PlanDenied,
    SecurityBlocked,
  };

  Kind kind = Kind::SetupHelperNotSupported;
  // The payload text: the program of ExecutableNotFound, the I/O, JSON or
  // TOML error's text, or the text the other text-carrying kinds name.
  std::string text;
  std::error_code code;  // SpawnError: the start failure; Io: the operating system's error when known
  std::optional<zq::executors::ExecutorApprovalError> approval;
  std::optional<CommandBuildError> command;

  static ExecutorError follow_up_not_supported(std::string t) { return text_kind(Kind::FollowUpNotSupported, std::move(t)); }
  static ExecutorError spawn_error(std::error_code ec) { return {Kind::SpawnError, {}, ec, {}, {}}; }
  static ExecutorError unknown_executor_type(std::string t) { return text_kind(Kind::UnknownExecutorType, std::move(t)); }
  static ExecutorError io(const utils::IoError& e) { return text_kind(Kind::Io, e.message); }
  // An I/O failure known only by its text.
  static ExecutorError io(std::string t) { return text_kind(Kind::Io, std::move(t)); }
  // The code stays beside its text, so a broken pipe can be told apart.
  static ExecutorError io(std::error_code ec) { return {Kind::Io, ec.message(), ec, {}, {}}; }
  static ExecutorError json(std::string t) { return text_kind(Kind::Json, std::move(t)); }
  static ExecutorError toml_serialize(std::string t) { return text_kind(Kind::TomlSerialize, std::move(t)); }
  static ExecutorError toml_deserialize(std::string t) { return text_kind(Kind::TomlDeserialize, std::move(t)); }
  static ExecutorError approval_error(zq::executors::ExecutorApprovalError e) {
    return {Kind::ExecutorApprovalError, {}, {}, std::move(e), {}};
  }
  static ExecutorError command_build(CommandBuildError e) { return {Kind::CommandBuild, {}, {}, {}, std::move(e)}; }
  static ExecutorError executable_not_found(std::string program) {
    return text_kind(Kind::ExecutableNotFound, std::move(program));
  }
  static ExecutorError setup_helper_not_supported() { return text_kind(Kind::SetupHelperNotSupported, {}); }
  static ExecutorError auth_required(std::string t) { return text_kind(Kind::AuthRequired, std::move(t)); }
  static ExecutorError plan_denied(std::string t) { return text_kind(Kind::PlanDenied, std::move(t)); }
  static ExecutorError security_blocked(std::string t) { return text_kind(Kind::SecurityBlocked, std::move(t)); }

  std::string to_string() const;

 private:
  static ExecutorError text_kind(Kind k, std::string t) { return {k, std::move(t), {}, {}, {}}; }
};

}  // namespace zq::executors
