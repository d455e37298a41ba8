// The failure of an executor's tool-approval request, with its fixed texts.
// Plain value.
#pragma once

#include <string>

namespace zq::executors {

struct ExecutorApprovalError {
  enum class Kind { SessionNotRegistered, RequestFailed, ServiceUnavailable, Cancelled };

  Kind kind = Kind::ServiceUnavailable;
  std::string text;  // RequestFailed: the underlying failure's display text

  static ExecutorApprovalError session_not_registered() { return {Kind::SessionNotRegistered, {}}; }
  // From any failure that has a display text (the approval registry's errors, plain messages).
  static ExecutorApprovalError request_failed(std::string display) { return {Kind::RequestFailed, std::move(display)}; }
  static ExecutorApprovalError service_unavailable() { return {Kind::ServiceUnavailable, {}}; }
  static ExecutorApprovalError cancelled() { return {Kind::Cancelled, {}}; }

  std::string to_string() const;
  bool operator==(const ExecutorApprovalError&) const = default;
};

}  // namespace zq::executors
