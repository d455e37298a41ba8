// The records of one tool approval shared by the approval service, the
// executors and the approval route: its outcome (`ApprovalStatus`, JSON
// internally tagged by "status"), a pending request and the user's answer.
// Plain values; safe to share read-only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::utils {

struct ApprovalStatus {
  enum class Kind { pending, approved, denied, timed_out };
  Kind kind = Kind::pending;
  std::optional<std::string> reason;  // denied only

  static ApprovalStatus denied(std::optional<std::string> why) { return {Kind::denied, std::move(why)}; }
  bool operator==(const ApprovalStatus&) const = default;
};

struct CreateApprovalRequest {
  std::string tool_name;
  std::string tool_call_id;
  std::shared_ptr<const nlohmann::ordered_json> tool_input;  // as the agent sent it
};

// Lives only in the approval service's memory until it is resolved.
struct ApprovalRequest {
  static constexpr std::chrono::seconds kTimeout{36000};

  std::string id;  // lower-case hyphenated v4 UUID
  std::string tool_name;
  std::string tool_call_id;
  std::shared_ptr<const nlohmann::ordered_json> tool_input;
  Uuid execution_process_id;
  Timestamp created_at;
  Timestamp timeout_at;  // created_at + kTimeout

  static ApprovalRequest from_create(CreateApprovalRequest request, Uuid execution_process_id);
};

// Read from request bodies only.
struct ApprovalResponse {
  Uuid execution_process_id;
  ApprovalStatus status;
};

}  // namespace zq::utils

template <>
struct zq::utils::json::Codec<zq::utils::ApprovalStatus> {
  static void write(Writer& w, const ApprovalStatus& s);
  static ApprovalStatus read(const Node& n, ReadContext& ctx);
};

template <>
struct zq::utils::json::Codec<zq::utils::ApprovalResponse> {
  static ApprovalResponse read(const Node& n, ReadContext& ctx);
};
