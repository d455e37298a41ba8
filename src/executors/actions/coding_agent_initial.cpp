/*
 * Starts a new agent session. After prepare_agent succeeds, the request's prompt passes through
 * four injection steps, each working on the result of the one before, and the agent is then
 * spawned with the final text. One of these steps asks a local HTTP endpoint for extra text; when
 * that gives nothing usable, the prompt goes on unchanged, so the hook cannot make the start fail
 * by being down or answering badly.
 */
#include "executors/actions/coding_agent_initial.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/actions/agent_setup.h"
#include "executors/prompt/backend_url.h"
#include "executors/prompt/butler_context.h"
#include "executors/prompt/language_preference.h"
#include "executors/prompt/skill_context.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/json/node.h"
#include "utils/net/http_client.h"

namespace zq::executors {

namespace {

// Passed as the timeout of the hook request, which the agent's start waits for.
constexpr std::chrono::seconds kBeforeStartTimeout{3};

}  // namespace

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const CodingAgentInitialRequest& request, std::filesystem::path current_dir,
    std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) {
  auto preparing = prepare_agent(std::move(current_dir), request.working_dir, request.executor_profile_id,
                                 std::move(approvals), env);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  // Order matters: the hook step sends and prefixes whatever has been assembled so far, so the
  // hooks see the prompt after the role and skill steps, and their text lands in front of the
  // output of both. The language step comes last and works on the whole. `env` must stay intact
  // until then, which is why it is moved only into the spawn.
  std::string assembled = inject_butler_context(request.prompt, env);
  assembled = inject_skill_context_with_env(assembled, env);
  auto asking = inject_agent_context(std::move(assembled), env);
  assembled = co_await std::move(asking);
  assembled = inject_language_preference(assembled, env.commit_language);

  auto starting = prepared->agent.spawn(std::move(prepared->run_dir), std::move(assembled), std::move(env));
  co_return co_await std::move(starting);
}

// Each early exit returns `prompt` as it came in; failures are logged as warnings and not passed
// to the caller. `env` is a reference and must outlive the await.
boost::asio::awaitable<std::string> inject_agent_context(std::string prompt, const ExecutionEnv& env) {
  const auto base = resolve_backend_base_url(&env);
  if (!base) co_return prompt;

  utils::http::Request request;
  request.method = "POST";
  request.url = *base + "/api/agent-context/before-start";
  request.headers = {{"Content-Type", "application/json"}};
  request.timeout = kBeforeStartTimeout;
  // The body holds a copy of the prompt, since the original is still needed for the return value.
  // `task_id` is left out, not sent as null, when the environment has none.
  nlohmann::ordered_json body{{"prompt", prompt}};
  if (auto task_id = env.get("ZELQO_TASK_ID")) body["task_id"] = *task_id;
  request.body = body.dump();
  // Runs after the header list has been assigned as a whole; a later assignment would discard
  // headers added before it.
  utils::authorize_local_api(request);

  // The closure owns the request, so the work handed to run_blocking refers to nothing in this
  // coroutine's frame.
  auto sending = utils::run_blocking([request = std::move(request)] { return utils::http::send(request); });
  const auto response = co_await std::move(sending);
  if (!response) {
    spdlog::warn("agent-context/before-start request failed: {}", response.error());
    co_return prompt;
  }
  // Accepts 200 to 299 inclusive; a 304 or 500 counts as no answer.
  if (response->status < 200 || response->status > 299) {
    spdlog::warn("agent-context/before-start returned status {}", response->status_text());
    co_return prompt;
  }
  const auto reply = utils::json::parse_ordered(response->body);
  if (!reply) {
    spdlog::warn("Failed to parse agent-context response: {}", reply.error());
    co_return prompt;
  }
  const auto pointer = nlohmann::ordered_json::json_pointer("/data/prepend_context");
  // `at` throws for a path that does not exist, so `contains` is asked first. A reply such as
  // `{"data":null}` leaves here.
  if (!reply->contains(pointer)) co_return prompt;
  const auto& context = reply->at(pointer);
  // The type test must come before get_ref, which throws when the value is not a string. A null or
  // empty text adds nothing, not even the two line feeds.
  if (!context.is_string() || context.get_ref<const std::string&>().empty()) co_return prompt;
  const auto& text = context.get_ref<const std::string&>();
  // size() counts bytes, so a letter that takes two bytes in UTF-8 adds 2 to the logged number.
  spdlog::info("Injected {} chars of agent context from before_agent_start hooks", text.size());
  // Hook text `A` and prompt `B` give `A`, an empty line, then `B`.
  co_return text + "\n\n" + prompt;
}

}  // namespace zq::executors
