// PUT of a UI_PREFERENCES record holding 1,000 workspace panel states over
// loopback, timed until a follower of the record's stream (what its WebSocket
// forwards) receives its patch, against the same upsert through a pool without the change feed's
// hooks. Each round changes one panel, so every write is a change.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_api.h"
#include "db/db_service.h"
#include "db/models/scratch.h"
#include "services/live/events/event_service.h"
#include "utils/json/record.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using db::models::ScratchType;

constexpr int kPanels = 1000;

struct TempRoot {
  fs::path path;
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "zq-scratch-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string workspace_key(int i) {
  char key[40];
  std::snprintf(key, sizeof key, "00000000-0000-4000-8000-%012d", i);
  return key;
}

std::string preferences_body(int round) {
  nlohmann::json panels = nlohmann::json::object();
  for (int i = 0; i < kPanels; ++i)
    panels[workspace_key(i)] = {
        {"right_main_panel_mode", i == round % kPanels ? "round" + std::to_string(round) : "changes"},
        {"is_left_main_panel_visible", i % 2 == 0}};
  return nlohmann::json{{"payload", {{"type", "UI_PREFERENCES"}, {"data", {{"workspace_panel_states", panels}}}}}}
      .dump();
}

// The record's next item on the events stream that its WebSocket forwards.
std::string next_item(services::events::EventStream& stream) {
  auto item = utils::block_on(stream->next());
  if (!item || !*item) throw std::runtime_error("the record's stream ended");
  return (*item)->to_ws_message_unchecked();
}

void BM_ScratchPutUntilStreamed(benchmark::State& state) {
  TempRoot root;
  bench::BenchApi api(root.path);
  const auto id = utils::Uuid::new_v4();
  const std::string at = "/api/scratch/UI_PREFERENCES/" + id.to_string();
  auto stream = utils::block_on(api.deployment().app_state().events->stream_scratch_raw(id, ScratchType::UI_PREFERENCES));
  next_item(stream);  // the snapshot
  next_item(stream);  // ready
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto req = api.request("PUT", at, preferences_body(round++));
    state.ResumeTiming();
    auto res = utils::http::send(req);
    if (!res || res->status != 200) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    if (next_item(stream).find("workspace_panel_states") == std::string::npos)
      throw std::runtime_error("the patch does not hold the record");
  }
}
BENCHMARK(BM_ScratchPutUntilStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScratchUpsertPoolOnly(benchmark::State& state) {
  TempRoot root;
  { bench::BenchApi migrated(root.path); }  // the same database, its hooks gone with the deployment
  db::StartupGuards guards;
  db::DbConfig config;
  config.data_dir = root.path / "data";
  config.guards = &guards;
  std::call_once(guards.backup_check, [] {});
  auto service = db::DBService::connect(config);
  if (!service) throw std::runtime_error(service.error().message());
  const auto id = utils::Uuid::new_v4();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto body = utils::json::from_json<db::models::UpdateScratch>(preferences_body(round++));
    if (!body) throw std::runtime_error("payload does not read");
    state.ResumeTiming();
    if (auto done = db::models::Scratch::update(service->pool(), id, ScratchType::UI_PREFERENCES, *body); !done)
      throw std::runtime_error("upsert failed: " + done.error().to_string());
  }
}
BENCHMARK(BM_ScratchUpsertPoolOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
