/*
 * Builds approval requests and converts approval states and responses from and to JSON. The
 * readers take an object or an array with the fields in fixed order, and check the shape before
 * they touch the values. While a nested value is read, its key or index is pushed on the context
 * and popped afterwards. The code relies on fail() and invalid_type() not returning, since nothing
 * after them handles the error.
 */
#include "utils/values/approvals.h"

#include <array>

namespace zq::utils {
namespace {

using Kind = ApprovalStatus::Kind;
// Used for reading and writing alike. A kind without an entry here could not be read, and would be
// written as a `status` key with no value.
constexpr std::array<std::pair<Kind, std::string_view>, 4> kTags{{
    {Kind::pending, "pending"},
    {Kind::approved, "approved"},
    {Kind::denied, "denied"},
    {Kind::timed_out, "timed_out"},
}};

Kind read_tag(const json::Node& n, json::ReadContext& ctx) {
  if (n.kind != json::Node::Kind::string) ctx.invalid_type(n, "variant identifier");
  for (auto [kind, tag] : kTags)
    if (tag == n.string) return kind;
  // These names are listed separately from kTags, so a new tag has to be added in both places.
  ctx.fail(json::detail::one_of_message("variant", n.string, {"pending", "approved", "denied", "timed_out"}));
}

std::optional<std::string> read_reason(const json::Node& n, json::ReadContext& ctx) {
  ctx.push_key("reason");
  auto reason = json::read<std::optional<std::string>>(n, ctx);
  ctx.pop();
  return reason;
}

// The single member of that name, nullptr when missing; a repeat is an error.
const json::Node* unique_member(const json::Node& n, std::string_view name, json::ReadContext& ctx) {
  // The walk goes on after a match, because only then is a second member of the same name noticed.
  // The result points into `n` and lives no longer than it does.
  const json::Node* found = nullptr;
  for (const auto& [key, value] : n.members) {
    if (key != name) continue;
    if (found) ctx.fail("duplicate field `" + std::string(name) + "`");
    found = &value;
  }
  return found;
}

// Only too few items are an error; a longer array passes and its extra items are not read.
void expect_length(const json::Node& n, std::size_t want, std::string_view what, json::ReadContext& ctx) {
  if (n.items.size() < want)
    ctx.fail("invalid length " + std::to_string(n.items.size()) + ", expected " + std::string(what));
}

}  // namespace

ApprovalRequest ApprovalRequest::from_create(CreateApprovalRequest request, Uuid execution_process_id) {
  // The clock is read once, so the two times below differ by exactly kTimeout.
  const Timestamp now = now_utc();
  return ApprovalRequest{
      .id = Uuid::new_v4().to_string(),
      .tool_name = std::move(request.tool_name),
      .tool_call_id = std::move(request.tool_call_id),
      .tool_input = std::move(request.tool_input),
      .execution_process_id = execution_process_id,
      .created_at = now,
      .timeout_at = now + kTimeout,
  };
}

}  // namespace zq::utils

namespace zq::utils::json {

void Codec<ApprovalStatus>::write(Writer& w, const ApprovalStatus& s) {
  w.begin_object();
  w.key("status");
  for (auto [kind, tag] : kTags)
    if (kind == s.kind) w.string(tag);
  // The reason belongs to denied alone, and its key is written even when no reason is set.
  if (s.kind == Kind::denied) {
    w.key("reason");
    json::write(w, s.reason);
  }
  w.end_object();
}

ApprovalStatus Codec<ApprovalStatus>::read(const Node& n, ReadContext& ctx) {
  if (n.kind == Node::Kind::array) {
    // One item is enough until the kind is known: ["approved"] is complete, whereas ["denied"]
    // fails the second length check below.
    expect_length(n, 1, "internally tagged enum ApprovalStatus", ctx);
    ctx.push_index(0);
    const Kind kind = read_tag(n.items[0], ctx);
    ctx.pop();
    if (kind != Kind::denied) return {kind, std::nullopt};
    expect_length(n, 2, "struct variant ApprovalStatus::Denied with 1 element", ctx);
    ctx.push_index(1);
    auto reason = json::read<std::optional<std::string>>(n.items[1], ctx);
    ctx.pop();
    return ApprovalStatus::denied(std::move(reason));
  }
  if (n.kind != Node::Kind::object) ctx.invalid_type(n, "internally tagged enum ApprovalStatus");
  const Node* tag = unique_member(n, "status", ctx);
  if (!tag) ctx.fail("missing field `status`");
  ctx.push_key("status");
  const Kind kind = read_tag(*tag, ctx);
  ctx.pop();
  if (kind != Kind::denied) return {kind, std::nullopt};
  // Unlike the array form, an object may leave the reason out. The member is looked up only for
  // denied, so for other kinds it is ignored, even when repeated.
  const Node* reason = unique_member(n, "reason", ctx);
  return ApprovalStatus::denied(reason ? read_reason(*reason, ctx) : std::nullopt);
}

ApprovalResponse Codec<ApprovalResponse>::read(const Node& n, ReadContext& ctx) {
  const Node* id = nullptr;
  const Node* status = nullptr;
  if (n.kind == Node::Kind::array) {
    expect_length(n, 2, "struct ApprovalResponse with 2 elements", ctx);
    // In the array form the process id comes first and the status second.
    id = &n.items[0];
    status = &n.items[1];
  } else {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "struct ApprovalResponse");
    // Both lookups run before the checks for missing fields, so a repeated `status` is reported
    // ahead of a missing id.
    id = unique_member(n, "execution_process_id", ctx);
    status = unique_member(n, "status", ctx);
    if (!id) ctx.fail("missing field `execution_process_id`");
    if (!status) ctx.fail("missing field `status`");
  }
  ApprovalResponse r;
  // Both forms push the field name here, so an array's items are also tracked by name and not by
  // index.
  ctx.push_key("execution_process_id");
  r.execution_process_id = json::read<Uuid>(*id, ctx);
  ctx.pop();
  ctx.push_key("status");
  r.status = json::read<ApprovalStatus>(*status, ctx);
  ctx.pop();
  return r;
}

}  // namespace zq::utils::json
