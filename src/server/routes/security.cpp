/*
 * Judges a command or a file path against the policy of a given worktree and returns the verdict
 * as tagged JSON. Both handlers take the same path: read the body, refuse NUL bytes in paths,
 * build a policy for the working directory, evaluate, and convert the decision. The policy is
 * built anew for each request, so nothing is shared between calls.
 */
#include "server/routes/security.h"

#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "utils/process/security.h"

#include <variant>

namespace zq::server::routes::security {

using boost::asio::awaitable;

// Both fields are required; a body without one is refused before the handler builds a policy.
struct EvaluateCommandRequest {
  std::string command;
  std::string working_dir;
};
BOOST_DESCRIBE_STRUCT(EvaluateCommandRequest, (), (command, working_dir))

struct EvaluatePathRequest {
  std::string path;
  std::string working_dir;
};
BOOST_DESCRIBE_STRUCT(EvaluatePathRequest, (), (path, working_dir))

namespace verdict {
// Has no fields, so an allowed request is answered with {"decision": "allow"} and no reason.
struct Allow {};
struct Block {
  std::string reason;
};
struct RequiresApproval {
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(Allow, (), ())
BOOST_DESCRIBE_STRUCT(Block, (), (reason))
BOOST_DESCRIBE_STRUCT(RequiresApproval, (), (reason))

enum class Decision { allow, block, requires_approval };
// The enumerator names are the strings clients see, so renaming one changes the API.
BOOST_DESCRIBE_ENUM(Decision, allow, block, requires_approval)
}  // namespace verdict

// {"decision": ..., "reason": ...}; the policy's category stays inside.
struct SecurityEvaluationResult : std::variant<verdict::Allow, verdict::Block, verdict::RequiresApproval> {
  using variant::variant;
  using json_tag_type = verdict::Decision;
  // The tag sits beside the fields of the chosen alternative, in the same object.
  static constexpr std::string_view json_tag_key = "decision";

  // Takes the decision by value so that the reason can be moved out. The category is dropped here,
  // which keeps it out of the reply.
  static SecurityEvaluationResult from(utils::SecurityDecision d) {
    switch (d.kind) {
      case utils::SecurityDecision::Kind::allow: return verdict::Allow{};
      case utils::SecurityDecision::Kind::block: return verdict::Block{std::move(d.reason)};
      case utils::SecurityDecision::Kind::requires_approval: return verdict::RequiresApproval{std::move(d.reason)};
    }
    return verdict::Allow{};
  }
};

namespace {

awaitable<http::Response> evaluate_command(const AppState&, http::Request& req) {
  auto body = http::json_body<EvaluateCommandRequest>(req);
  if (!body) co_return std::move(body.error());
  // Checked before the policy is built, because a path with a NUL would be cut short at that byte
  // by system calls.
  if (auto refusal = refuse_nul({{"working_dir", body->working_dir}})) co_return std::move(*refusal);
  auto policy = utils::SecurityPolicy::for_worktree(body->working_dir);
  co_return ok(SecurityEvaluationResult::from(policy.evaluate_command(body->command)));
}

awaitable<http::Response> evaluate_path(const AppState&, http::Request& req) {
  auto body = http::json_body<EvaluatePathRequest>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_nul({{"path", body->path}, {"working_dir", body->working_dir}}))
    co_return std::move(*refusal);
  auto policy = utils::SecurityPolicy::for_worktree(body->working_dir);
  co_return ok(SecurityEvaluationResult::from(policy.evaluate_file_path(body->path)));
}

}  // namespace

// `state` is passed only because bind expects it; the handlers leave it unused.
http::Router router(const AppState& state) {
  http::Router r;
  r.post("/security/evaluate-command", bind<evaluate_command>(state))
      .post("/security/evaluate-path", bind<evaluate_path>(state));
  return r;
}

}  // namespace zq::server::routes::security
