/*
 * Serves token accounting over HTTP: handlers turn a request into a typed query or body, run one
 * database operation or analysis off the coroutine's thread, and wrap the value in the reply
 * envelope. Input that does not parse is answered before any database work starts. Plain record
 * operations go through tokens_answer, which answers database failures in one common way; the
 * budget check, the analysis and the weekly report call blocking themselves so that their error
 * text becomes the message. The handlers keep no state of their own and share the database pool in
 * AppState, which they hold by reference.
 */
#include "server/routes/tokens.h"

#include "db/models/token_budget.h"
#include "db/models/token_usage.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/choice_input.h"
#include "server/routes/handler.h"
#include "services/usage/pattern_detector/pattern_detector.h"
#include "services/usage/token_usage/keyword_scenario_detector.h"
#include "services/usage/token_usage/policy_token_budget.h"
#include "services/usage/weekly_report/weekly_report.h"
#include "utils/async/runtime.h"

namespace zq::server::routes::tokens {

using boost::asio::awaitable;
using db::models::ModelPricing;
using db::models::StrategySnapshot;
using db::models::TokenBudgetPolicy;
using db::models::TokenUsageRecord;

// Every field is optional, so an empty object is a valid request.
struct BudgetCheckRequest {
  std::optional<std::string> task_id{};
  std::optional<std::string> complexity_level{};
  std::optional<std::string> scenario{};
  std::optional<std::string> provider_id{};
  std::optional<services::token_usage::ContextUsage> context_usage{};
};
// A member added to the struct must be added to this list too, or code that walks the described
// members does not see it.
BOOST_DESCRIBE_STRUCT(BudgetCheckRequest, (), (task_id, complexity_level, scenario, provider_id, context_usage))

struct ScenarioDetectRequest {
  std::string prompt;
  std::vector<std::string> file_paths{};  // absent: none; null is refused
  // file_paths is a plain vector, not an optional, so it has to be named here for the key to be
  // allowed to be absent.
  static constexpr std::array json_optional_keys{std::string_view("file_paths")};
};
BOOST_DESCRIBE_STRUCT(ScenarioDetectRequest, (), (prompt, file_paths))

namespace {

// Depends on the result type alone, so handlers with the same result share one coroutine instead
// of getting one per lambda. Out must be an expected whose error converts to ApiError. The work is
// taken by value and so lives in the coroutine frame.
template <class Out>
awaitable<http::Response> tokens_answer_erased(std::function<Out()> work) {
  auto op = utils::run_blocking(std::move(work));
  auto out = co_await std::move(op);
  if (!out) co_return ApiError(out.error()).into_response();
  co_return ok(std::move(*out));
}

// `work` (one record operation) on the blocking pool, its value in the
// envelope; a database failure answers the generic internal error.
template <class F>
awaitable<http::Response> tokens_answer(F work) {
  using Out = std::invoke_result_t<F>;
  // Not a coroutine itself: the callable is moved into the std::function before this returns, so
  // the awaitable refers to nothing in this frame. std::function needs a copyable callable, so a
  // lambda with a move-only capture does not compile here.
  return tokens_answer_erased<Out>(std::function<Out()>(std::move(work)));
}

// Turns a count of deleted rows into whether there were any, keeping a database error as it is. A
// count of 0 gives false, which the delete routes answer as a success with data false, not as an
// error.
std::expected<bool, db::DbError> tokens_deleted_any(const std::expected<std::int64_t, db::DbError>& deleted) {
  if (!deleted) return std::unexpected(deleted.error());
  return *deleted > 0;
}

awaitable<http::Response> list_records(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::TokenUsageQuery>(req);
  if (!q) co_return std::move(q.error());
  // The query is copied into the job, which therefore does not depend on this frame's q; state is
  // borrowed and must outlive the await. The other handlers that use tokens_answer follow the same
  // pattern.
  auto answering = tokens_answer([&state, q = *q] { return TokenUsageRecord::find_by_query(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_record(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateTokenUsageRecord>(req);
  if (!body) co_return std::move(body.error());
  // Negative counts are refused here with a message naming the field, before the pool is used.
  if (auto refusal = refuse_negative({{"input_tokens", body->input_tokens},
                                      {"output_tokens", body->output_tokens},
                                      {"thinking_tokens", body->thinking_tokens},
                                      {"cache_read_tokens", body->cache_read_tokens},
                                      {"cache_write_tokens", body->cache_write_tokens},
                                      {"total_tokens", body->total_tokens},
                                      {"context_window", body->context_window}}))
    co_return std::move(*refusal);
  // Written as a negated >= so that NaN, for which every comparison is false, is refused as well;
  // a plain < 0 would let it through. An absent cost is fine.
  if (body->estimated_cost_usd && !(*body->estimated_cost_usd >= 0))
    co_return ApiError::bad_request("`estimated_cost_usd` must not be negative").into_response();
  auto answering = tokens_answer([&state, b = *body] { return TokenUsageRecord::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_stats(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::StatsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = tokens_answer([&state, q = *q] { return TokenUsageRecord::stats(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

// Takes the same query type as get_stats, but answers a list of groups instead of one total.
awaitable<http::Response> get_grouped_stats(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::StatsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = tokens_answer([&state, q = *q] { return TokenUsageRecord::grouped_stats(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_anomalies(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::AnomalyQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = tokens_answer([&state, q = *q] { return TokenUsageRecord::find_anomalies(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_pricing(const AppState& state, http::Request&) {
  auto answering = tokens_answer([&state] { return ModelPricing::find_all(state.db.pool()); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_pricing(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateModelPricing>(req);
  if (!body) co_return std::move(body.error());
  // One price per provider and model: a second is a conflict, found before the insert.
  auto finding = blocking([&] { return ModelPricing::find_by_provider_model(state.db.pool(), body->provider_id, body->model_name); });
  auto stored = co_await std::move(finding);
  // There are two levels here: the outer value tells whether the lookup worked, the inner one
  // whether a price was found. A failed lookup must be answered first, since the inner value does
  // not exist then.
  if (!stored) co_return ApiError(stored.error()).into_response();
  if (*stored)
    co_return ApiError::conflict("A price for model \"" + body->model_name + "\" of provider \"" + body->provider_id +
                                 "\" exists already")
        .into_response();
  auto answering = tokens_answer([&state, b = *body] { return ModelPricing::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

// The id comes from the path and the changes from the body. An id that matches no row is no error:
// the answer is a success with null data.
awaitable<http::Response> update_pricing(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  auto body = http::json_body<db::models::UpdateModelPricing>(req);
  if (!body) co_return std::move(body.error());
  auto answering = tokens_answer([&state, id, b = *body] { return ModelPricing::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> delete_pricing(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  // The deletion and the conversion of its count both run inside the job, so what comes back is
  // already the bool for the envelope.
  auto answering =
      tokens_answer([&state, id] { return tokens_deleted_any(ModelPricing::delete_(state.db.pool(), id)); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_budgets(const AppState& state, http::Request&) {
  auto answering = tokens_answer([&state] { return TokenBudgetPolicy::find_all(state.db.pool()); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_budget(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateTokenBudgetPolicy>(req);
  if (!body) co_return std::move(body.error());
  auto answering = tokens_answer([&state, b = *body] { return TokenBudgetPolicy::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

// Behaves like update_pricing for an unknown id: status 200 with null data.
awaitable<http::Response> update_budget(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  auto body = http::json_body<db::models::UpdateTokenBudgetPolicy>(req);
  if (!body) co_return std::move(body.error());
  auto answering =
      tokens_answer([&state, id, b = *body] { return TokenBudgetPolicy::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> delete_budget(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  auto answering =
      tokens_answer([&state, id] { return tokens_deleted_any(TokenBudgetPolicy::delete_(state.db.pool(), id)); });
  co_return co_await std::move(answering);
}

// Passes the optional fields on as they came, absent ones included, and leaves the choice of a
// budget to the service.
awaitable<http::Response> check_budget(const AppState& state, http::Request& req) {
  auto body = http::json_body<BudgetCheckRequest>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] {
    return services::token_usage::PolicyTokenBudget{}.check_task_budget(
        state.db.pool(), body->task_id, body->complexity_level, body->scenario, body->provider_id,
        body->context_usage);
  });
  auto result = co_await std::move(op);
  // Unlike tokens_answer, this puts the error's own text in the message, so a client reads for
  // example "Database error: ..." here and a general message from the record routes.
  if (!result) co_return ApiError::internal(result.error().to_string()).into_response();
  co_return ok(std::move(*result));
}

awaitable<http::Response> detect_scenario(const AppState&, http::Request& req) {
  auto body = http::json_body<ScenarioDetectRequest>(req);
  if (!body) co_return std::move(body.error());
  // Runs directly in the coroutine without a blocking job, as it works on the request's text alone
  // and uses no database.
  co_return ok(services::token_usage::KeywordScenarioDetector{}.detect(body->prompt, body->file_paths));
}

awaitable<http::Response> list_snapshots(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::SnapshotsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = tokens_answer([&state, q = *q] {
    // Without a type the newest snapshots of any type are listed; the limit applies in both cases.
    // Both calls must return the same type, because they are the two arms of one conditional.
    return q.snapshot_type ? StrategySnapshot::find_by_type(state.db.pool(), *q.snapshot_type, q.limit)
                           : StrategySnapshot::find_recent(state.db.pool(), q.limit);
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_analysis(const AppState& state, http::Request& req) {
  auto q = http::query<services::pattern_detector::AnalysisQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return services::pattern_detector::analyze_usage(state.db.pool(), *q); });
  auto analysis = co_await std::move(op);
  // The error is handed over as it is, while the weekly report's error below is an object that has
  // to be turned into text first.
  if (!analysis) co_return ApiError::internal(analysis.error()).into_response();
  co_return ok(std::move(*analysis));
}

// Takes the same query as get_analysis, so both routes accept the same parameters and refuse the
// same bad ones.
awaitable<http::Response> get_weekly_report(const AppState& state, http::Request& req) {
  auto q = http::query<services::pattern_detector::AnalysisQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return services::weekly_report::generate_weekly_report(state.db.pool(), *q); });
  auto report = co_await std::move(op);
  if (!report) co_return ApiError::internal(report.error().to_string()).into_response();
  co_return ok(std::move(*report));
}

}  // namespace

// Builds the inner router with paths relative to /tokens and nests it under that prefix at the
// end. The handlers are bound to state by reference, so it must outlive the returned router. A new
// route has to be added before the nest call, which moves the inner router away.
http::Router router(const AppState& state) {
  http::Router tokens;
  tokens.get("/records", bind<list_records>(state)).post("/records", bind<create_record>(state));
  tokens.get("/stats", bind<get_stats>(state));
  tokens.get("/stats/grouped", bind<get_grouped_stats>(state));
  tokens.get("/anomalies", bind<get_anomalies>(state));
  tokens.get("/pricing", bind<list_pricing>(state)).post("/pricing", bind<create_pricing>(state));
  tokens.put("/pricing/{id}", bind<update_pricing>(state)).del("/pricing/{id}", bind<delete_pricing>(state));
  tokens.get("/budgets", bind<list_budgets>(state)).post("/budgets", bind<create_budget>(state));
  tokens.put("/budgets/{id}", bind<update_budget>(state)).del("/budgets/{id}", bind<delete_budget>(state));
  tokens.post("/budget-check", bind<check_budget>(state));
  tokens.post("/detect-scenario", bind<detect_scenario>(state));
  tokens.get("/snapshots", bind<list_snapshots>(state));
  tokens.get("/analysis", bind<get_analysis>(state));
  tokens.get("/weekly-report", bind<get_weekly_report>(state));
  http::Router r;
  r.nest("/tokens", std::move(tokens));
  return r;
}

}  // namespace zq::server::routes::tokens
