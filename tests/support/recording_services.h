// Recording fakes of the services the orchestration calls but later work
// builds (model routing, scenario detection, budgets, token accounting, hot
// zones, the hook emitter, the AI interaction log, the shared-API client,
// recurrence):
// each keeps what it was asked and answers what the test set. Header-only, for test binaries
// and benchmarks that link zq_services. Thread-safe: every call locks.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "services/assistant/ai_log_writer/ai_log_writer.h"
#include "services/knowledge/hot_zones/hot_zones.h"
#include "services/planning/recurrence/recurrence.h"
#include "services/remote/remote_client/remote_client.h"
#include "services/skills/hook_emitter/hook_emitter.h"
#include "services/usage/model_router/model_router.h"
#include "services/usage/token_usage/scenario.h"
#include "services/usage/token_usage/token_budget.h"
#include "services/usage/token_usage/token_usage_record.h"
#include "tests/support/unscripted_remote_client.h"

namespace zq::test {

struct RecordedHook {
  std::string name;
  nlohmann::ordered_json event, context;
};

// Hooks stay in the order emitted, and a flush removes none of them: it only notes how many had
// come before it. Two emits, a flush, one more emit and a flush leave flushed_after as {2, 3},
// which shows whether a hook was queued before a given flush.
class RecordingHookEmitter final : public services::hook_emitter::HookEmitter {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& event,
            const nlohmann::ordered_json& context) override {
    std::lock_guard lock(mutex);
    hooks.push_back({std::string(name), event, context});
  }
  void flush_sync() override {
    std::lock_guard lock(mutex);
    flushed_after.push_back(hooks.size());
  }
  // The vectors are public and take no lock by themselves: hold this while reading them if another
  // thread may still emit.
  std::mutex mutex;
  std::vector<RecordedHook> hooks;
  std::vector<std::size_t> flushed_after;  // how many hooks were queued at each flush
};

// Records stay after a flush, so each count is a running total and not the size of a batch: 3
// records, a flush, 2 more records and a second flush leave {3, 5}.
class RecordingAiLogWriter final : public services::ai_log_writer::AiLogWriter {
 public:
  void enqueue(services::ai_log_writer::CreateAiInteractionLog record) override {
    std::lock_guard lock(mutex);
    records.push_back(std::move(record));
  }
  void flush_now() override {
    std::lock_guard lock(mutex);
    flushed_after.push_back(records.size());
  }
  std::mutex mutex;
  std::vector<services::ai_log_writer::CreateAiInteractionLog> records;
  std::vector<std::size_t> flushed_after;  // how many records were queued at each flush
};

// Answers `answer` when set, else keeps the requested profile.
class FakeModelRouter final : public services::model_router::ModelRouter {
 public:
  boost::asio::awaitable<services::model_router::RoutingResult> route(
      const db::Pool&, const db::models::Task&, executors::ExecutorProfileId requested) override {
    // Nothing suspends between here and co_return, so the lock is never held across a co_await.
    // Keep it so: a std::mutex must be unlocked by the thread that locked it, and a coroutine may
    // resume on another.
    std::lock_guard lock(mutex);
    // Copied, because the return line may move `requested` into the passthrough result. An asio
    // awaitable starts suspended, so this entry appears once route() is awaited, not when it is
    // called.
    asked.push_back(requested);
    co_return answer ? *answer : services::model_router::RoutingResult::passthrough(std::move(requested));
  }
  std::mutex mutex;
  std::vector<executors::ExecutorProfileId> asked;
  std::optional<services::model_router::RoutingResult> answer;
};

// Gives the same answer to every text and keeps only the text; the list of strings passed with it
// is ignored. detect() is const, so the mutex and the record are mutable.
class FakeScenarioDetector final : public services::token_usage::ScenarioDetector {
 public:
  services::token_usage::ScenarioDetectionResult detect(std::string_view text,
                                                       const std::vector<std::string>&) const override {
    std::lock_guard lock(mutex);
    texts.emplace_back(text);
    return answer;
  }
  services::token_usage::ScenarioDetectionResult answer{services::token_usage::Scenario::coding, 0.2};
  mutable std::mutex mutex;
  mutable std::vector<std::string> texts;
};

// Returns `answer` whatever the arguments are, and keeps the four identifying ones as a tuple that
// can be compared in one expression. The pool and the context usage are not kept.
class FakeTokenBudget final : public services::token_usage::TokenBudget {
 public:
  // task id, complexity level, scenario, provider id
  using Request = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                             std::optional<std::string>>;

  std::expected<services::token_usage::BudgetCheckResult, services::token_usage::BudgetError> check_task_budget(
      const db::Pool&, const std::optional<std::string>& task_id, const std::optional<std::string>& complexity_level,
      const std::optional<std::string>& scenario, const std::optional<std::string>& provider_id,
      const std::optional<services::token_usage::ContextUsage>&) const override {
    std::lock_guard lock(mutex);
    requests.emplace_back(task_id, complexity_level, scenario, provider_id);
    return answer;
  }
  std::expected<services::token_usage::BudgetCheckResult, services::token_usage::BudgetError> answer{
      services::token_usage::BudgetCheckResult{}};
  mutable std::mutex mutex;
  mutable std::vector<Request> requests;
};

// `refuse` affects create_record alone, and a refused record is not kept. Price questions are
// noted in either case and get `price`, which is empty until a test sets it.
class RecordingTokenUsage final : public services::token_usage::TokenUsage {
 public:
  struct PriceAsk {
    std::string executor_type;
    std::optional<std::string> model_name;
    std::uint32_t input_tokens, output_tokens;
  };

  std::expected<void, db::DbError> create_record(const db::Pool&,
                                                 services::token_usage::CreateTokenUsageRecord record) override {
    std::lock_guard lock(mutex);
    if (refuse) return std::unexpected(db::DbError(db::DbErrorKind::Database, "refused"));
    records.push_back(std::move(record));
    return {};
  }
  std::optional<double> estimate_cost_usd(const db::Pool&, std::string_view executor_type,
                                          const std::optional<std::string>& model_name, std::uint32_t input_tokens,
                                          std::uint32_t output_tokens) override {
    std::lock_guard lock(mutex);
    price_asks.push_back({std::string(executor_type), model_name, input_tokens, output_tokens});
    return price;
  }

  std::mutex mutex;
  std::vector<services::token_usage::CreateTokenUsageRecord> records;
  std::vector<PriceAsk> price_asks;
  std::optional<double> price;
  bool refuse = false;
};

// Hot zones in memory; `failure` set makes every call fail with it.
class FakeHotZones final : public services::hot_zones::HotZones {
 public:
  using Key = std::pair<std::string, std::string>;  // project id, file path
  // What is held for one file. The recording calls change the counts and `indexed`, but nothing
  // here computes heat_score: it stays 0.0 unless a test writes it into `zones`.
  struct Zone {
    std::int64_t access_count = 0, modify_count = 0;
    double heat_score = 0.0;
    bool indexed = true;
  };

  std::expected<void, db::DbError> record_access(const db::Pool&, std::string_view project_id,
                                                 std::string_view file_path) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(db::DbError(db::DbErrorKind::Database, *failure));
    // operator[] creates the zone on first use with zero counts and indexed true, so a first
    // access leaves access_count at 1.
    ++zones[{std::string(project_id), std::string(file_path)}].access_count;
    return {};
  }
  std::expected<void, db::DbError> record_modification(const db::Pool&, std::string_view project_id,
                                                       std::string_view file_path) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(db::DbError(db::DbErrorKind::Database, *failure));
    auto& zone = zones[{std::string(project_id), std::string(file_path)}];
    ++zone.modify_count;
    // A modified file counts as not indexed from now on. No method sets this back to true, so a
    // test that wants the file indexed again writes the zone directly.
    zone.indexed = false;
    return {};
  }
  std::expected<double, services::hot_zones::TrackerError> refresh_heat_score(
      const db::Pool&, std::string_view project_id, std::string_view file_path,
      const services::hot_zones::HeatWeights& weights) override {
    std::lock_guard lock(mutex);
    // Noted before the failure check, so a failed refresh is still listed, whereas record_access
    // and record_modification change nothing when they fail.
    refreshes.push_back({std::string(project_id), std::string(file_path), weights});
    if (failure) return std::unexpected(services::hot_zones::TrackerError{*failure});
    // The weights do not alter the score, which is the stored one. Asking for an unknown file
    // creates its zone with 0.0, and top_hot_zones and coverage_stats then include it.
    return zones[{std::string(project_id), std::string(file_path)}].heat_score;
  }
  std::expected<void, db::DbError> refresh_heat_scores(const db::Pool&, std::string_view project_id,
                                                       const services::hot_zones::HeatWeights& weights) override {
    std::lock_guard lock(mutex);
    refreshes.push_back({std::string(project_id), std::nullopt, weights});
    if (failure) return std::unexpected(db::DbError(db::DbErrorKind::Database, *failure));
    return {};
  }
  std::expected<std::vector<services::hot_zones::HotFileSummary>, db::DbError> top_hot_zones(
      const db::Pool&, std::string_view project_id, std::size_t limit) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(db::DbError(db::DbErrorKind::Database, *failure));
    std::vector<services::hot_zones::HotFileSummary> out;
    for (const auto& [key, zone] : zones)
      if (key.first == project_id)
        out.push_back({key.second, zone.heat_score, zone.access_count, zone.modify_count, zone.indexed, std::nullopt});
    // Sorting has to come before the cut to `limit`. It is stable and the map iterates by path
    // within a project, so equal scores come out in path order: a at 0.5, b at 0.5 and c at 0.9
    // with limit 2 give c, a.
    std::ranges::stable_sort(out, std::ranges::greater{}, &services::hot_zones::HotFileSummary::heat_score);
    if (out.size() > limit) out.resize(limit);
    return out;
  }
  std::expected<services::hot_zones::CoverageStats, db::DbError> coverage_stats(
      const db::Pool&, std::string_view project_id) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(db::DbError(db::DbErrorKind::Database, *failure));
    services::hot_zones::CoverageStats stats;
    for (const auto& [key, zone] : zones) {
      if (key.first != project_id) continue;
      ++stats.total_hot_files;
      stats.indexed_files += zone.indexed ? 1 : 0;
    }
    // Skipped for a project without zones, which would divide by zero; the percentage then keeps
    // its default. With 2 of 3 files indexed it is about 66.7, and starting from 100.0 makes the
    // arithmetic floating-point.
    if (stats.total_hot_files > 0) stats.coverage_percent = 100.0 * stats.indexed_files / stats.total_hot_files;
    return stats;
  }

  struct Refresh {
    std::string project_id;
    std::optional<std::string> file_path;  // none: the whole project
    services::hot_zones::HeatWeights weights;
  };
  std::mutex mutex;
  std::map<Key, Zone> zones;
  std::vector<Refresh> refreshes;
  std::optional<std::string> failure;
};

// Answers the existence check and the pull-request upsert as set and keeps
// every update and upsert it is sent.
class RecordingRemoteClient final : public test::UnscriptedRemoteClient {
 public:
  using Exists = std::expected<bool, services::remote_client::RemoteClientError>;
  boost::asio::awaitable<std::expected<remote_records::ProfileResponse, services::remote_client::RemoteClientError>>
  profile() override {
    // Fixed: every call gets the Auth error, no field changes that, and nothing is recorded.
    co_return std::unexpected(services::remote_client::RemoteClientError{services::remote_client::RemoteClientError::Kind::Auth, ""});
  }
  boost::asio::awaitable<Exists> workspace_exists(utils::Uuid id) override {
    std::lock_guard lock(mutex);
    asked.push_back(id);
    co_return exists;
  }
  // Succeeds every time; unlike the existence check and the upsert, it has no field that sets its
  // answer.
  boost::asio::awaitable<std::expected<void, services::remote_client::RemoteClientError>> update_workspace(
      remote_records::UpdateWorkspaceRequest request) override {
    std::lock_guard lock(mutex);
    updates.push_back(std::move(request));
    co_return std::expected<void, services::remote_client::RemoteClientError>{};
  }
  boost::asio::awaitable<std::expected<void, services::remote_client::RemoteClientError>> upsert_pull_request(
      remote_records::UpsertPullRequestRequest request) override {
    std::lock_guard lock(mutex);
    upserts.push_back(std::move(request));
    co_return upsert_answer;
  }
  // Takes the lock, so it can be polled while other threads still call the client; upserts_sent
  // does the same and hands back a copy.
  std::size_t asked_count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
  std::vector<remote_records::UpsertPullRequestRequest> upserts_sent() {
    std::lock_guard lock(mutex);
    return upserts;
  }
  std::mutex mutex;
  Exists exists = true;
  // A default-constructed expected<void> holds success, so upserts succeed until a test assigns an
  // error. The request is kept in either case.
  std::expected<void, services::remote_client::RemoteClientError> upsert_answer;
  std::vector<utils::Uuid> asked;
  std::vector<remote_records::UpdateWorkspaceRequest> updates;
  std::vector<remote_records::UpsertPullRequestRequest> upserts;
};

// Records what a finished task hands to the recurrence check.
class RecordingRecurrence final : public services::recurrence::Recurrence {
 public:
  boost::asio::awaitable<void> maybe_create_next_occurrence(const db::Pool&, const db::models::Task& task,
                                                            db::models::TaskStatus old_status,
                                                            db::models::TaskStatus new_status) override {
    std::lock_guard lock(mutex_);
    // Only the id and the two statuses are copied, so later changes to the task do not show in
    // calls(). The task comes by reference and the body runs when awaited, so it must live until
    // then.
    calls_.push_back({task.id, old_status, new_status});
    co_return;
  }
  struct Call {
    utils::Uuid task;
    db::models::TaskStatus from, to;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace zq::test
