/*
 * Derives tool statuses and entries from existing values, leaving the inputs unchanged and
 * returning nothing where no result applies.
 */
#include "executors/logs/entry.h"

namespace zq::executors::logs {

std::optional<ToolStatus> ToolStatus::from_approval_status(const utils::ApprovalStatus& status) {
  using Kind = utils::ApprovalStatus::Kind;
  switch (status.kind) {
    case Kind::pending: return std::nullopt;
    case Kind::approved: return tool_status::Created{};
    case Kind::denied: return tool_status::Denied{status.reason};
    case Kind::timed_out: return tool_status::TimedOut{};
  }
  // Reached only when `kind` matches none of the cases.
  return std::nullopt;
}

std::optional<NormalizedEntry> NormalizedEntry::with_tool_status(ToolStatus status) const {
  const auto* tool = std::get_if<entry_type::ToolUse>(&entry_type);
  if (!tool) return std::nullopt;
  NormalizedEntry out = *this;
  // `std::get` cannot throw here, since `out` holds the kind checked above.
  std::get<entry_type::ToolUse>(out.entry_type).status = std::move(status);
  return out;
}

}  // namespace zq::executors::logs
