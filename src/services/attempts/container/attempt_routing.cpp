/*
 * Gathers what an attempt needs before its first run, in an order where later steps use earlier
 * results: the scenario name, then the profile with its level and provider, then a budget check
 * built from all of these, and finally the hot files. The budget and hot-file queries go through
 * run_blocking so that they do not hold up the coroutine. Their errors end as log lines, and a
 * failed hot-file read merely leaves the context unset.
 */
#include "services/attempts/container/attempt_routing.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <expected>

#include "utils/async/runtime.h"
#include "utils/text/debug_optional.h"

namespace zq::services::container {

namespace {

using hot_zones::HotFileSummary;

// One modification weighs as much as three accesses: 3 modifications and 2 accesses give 3 * 3.0 +
// 2 * 1.0 = 11.0 before any ageing.
constexpr hot_zones::HeatWeights kContextWeights{.modification = 3.0, .access = 1.0, .half_life_days = 7.0};
constexpr std::size_t kContextFiles = 5;

struct HotFiles {
  std::vector<HotFileSummary> files;
  double coverage_percent = 0.0;
};

// Scores are refreshed first because the ranking reads them. The first error ends the read, so a
// failed coverage query also gives up the files already found.
std::expected<HotFiles, db::DbError> read_hot_files(hot_zones::HotZones& zones, const db::Pool& pool,
                                                    const std::string& project_id) {
  if (auto refreshed = zones.refresh_heat_scores(pool, project_id, kContextWeights); !refreshed)
    return std::unexpected(std::move(refreshed.error()));
  auto top = zones.top_hot_zones(pool, project_id, kContextFiles);
  if (!top) return std::unexpected(std::move(top.error()));
  auto coverage = zones.coverage_stats(pool, project_id);
  if (!coverage) return std::unexpected(std::move(coverage.error()));
  return HotFiles{std::move(*top), coverage->coverage_percent};
}

// A set mode decides for the unified form; otherwise the variant is logged with the mode derived
// from it, as PLAN for the variant "PLAN".
void log_profile_format(const executors::ExecutorProfileId& profile) {
  const auto executor = executors::to_string(profile.executor);
  if (profile.mode)
    spdlog::info("Using unified profile format (mode + model_id) executor={} mode={} model_id={}", executor,
                 executors::to_string(profile.effective_mode()), utils::debug_optional(profile.model_id));
  else
    spdlog::info("Using legacy profile format (variant-based) executor={} variant={} effective_mode={}", executor,
                 utils::debug_optional(profile.variant), executors::to_string(profile.effective_mode()));
}

}  // namespace

executors::ExecutorProfileId without_auto_variant(executors::ExecutorProfileId profile) {
  if (profile.is_auto()) profile.variant.reset();
  return profile;
}

// Keeps the caller's order and prints heat to one decimal, so 9.96 shows as 10.0. An empty list
// would still give the surrounding tags, which is why route() checks for that first.
std::string hot_file_context(const std::vector<HotFileSummary>& files) {
  std::string text = "\n<project-context>\nFrequently accessed files in this project:\n";
  for (const auto& file : files)
    text += fmt::format("- {} (heat: {:.1f}, accessed: {}, modified: {})\n", file.file_path, file.heat_score,
                        file.access_count, file.modify_count);
  text += "</project-context>\n\n";
  return text;
}

// The pool, the task and the text behind `task_prompt` are held by reference across suspensions
// and must stay alive until the coroutine finishes.
boost::asio::awaitable<RoutedStart> AttemptRouting::route(const db::Pool& pool, const db::models::Task& task,
                                                          std::string_view task_prompt,
                                                          executors::ExecutorProfileId requested) const {
  const token_usage::ScenarioDetectionResult scenario = services_.scenarios->detect(task_prompt, {});
  const std::string scenario_name(token_usage::as_str(scenario.scenario));
  spdlog::debug("Scenario detection for task '{}': {} (confidence: {:.2f})", task.title, scenario_name,
                scenario.confidence);

  model_router::RoutingResult routing;
  if (requested.is_auto()) {
    auto routing_op = services_.router->route(pool, task, std::move(requested));
    routing = co_await std::move(routing_op);
  } else {
    spdlog::debug("Model router: task '{}' using explicitly selected executor {}", task.title,
                  executors::to_string(requested.executor));
    // Gives an explicit choice the same shape as a routed one, so the steps below need not tell
    // them apart.
    routing = model_router::RoutingResult::passthrough(std::move(requested));
  }
  // Has to follow the routing: the router needs to see the automatic variant and may hand the same
  // profile back.
  executors::ExecutorProfileId profile = without_auto_variant(routing.executor_profile_id);

  const std::string level(model_router::to_string(routing.level));
  // The lambda borrows locals of this coroutine, which is sound because the result is awaited
  // before they go away.
  auto checking = utils::run_blocking([&] {
    return services_.budget->check_task_budget(pool, task.id.to_string(), level, scenario_name, routing.provider_id,
                                               std::nullopt);
  });
  const auto verdict = co_await std::move(checking);
  // None of the outcomes changes the profile: an error is a debug line, a denial a warning, and an
  // allowed check says nothing.
  if (!verdict)
    spdlog::debug("Budget check skipped (no policies configured): {}", verdict.error().to_string());
  else if (!verdict->allowed)
    spdlog::warn("Budget exceeded for task '{}': {}. Proceeding with advisory warning.", task.title,
                 verdict->deny_reason.value_or(""));

  log_profile_format(profile);

  const std::string project_id = task.project_id.to_string();
  auto reading = utils::run_blocking([&] { return read_hot_files(*services_.hot_zones, pool, project_id); });
  const auto hot = co_await std::move(reading);
  std::optional<std::string> context;
  if (!hot) {
    spdlog::debug("Context injection skipped: {}", hot.error().to_string());
  } else if (hot->files.empty()) {
    spdlog::debug("No hot files to inject into prompt context");
  } else {
    context = hot_file_context(hot->files);
    spdlog::debug("Injected {} hot file(s) into prompt context (coverage: {:.0f}%)", hot->files.size(),
                  hot->coverage_percent);
  }

  // The hint is filled in for explicit profiles too; its model may then be empty while the
  // scenario is still recorded.
  co_return RoutedStart{std::move(profile), TokenRecordingHint{std::move(routing.model), scenario_name},
                        std::move(context)};
}

}  // namespace zq::services::container
