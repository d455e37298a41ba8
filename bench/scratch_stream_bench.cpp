// What a UI preferences write costs until a window following the record sees
// it: the body read, the upsert of a record holding 1,000 workspace panel
// states through the main pool with its change hooks, and the wait until the
// record's stream hands over the patch (Arg 1), against the same read and
// upsert through a pool without hooks (Arg 0).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/bench_feed.h"
#include "db/models/scratch.h"
#include "services/events/event_service.h"
#include "utils/runtime.h"

namespace {

using namespace zq;
using namespace std::chrono_literals;
using db::models::Scratch;
using db::models::ScratchType;
using utils::Uuid;
using bench::Feed;

constexpr int kPanels = 1'000;

// A PUT body as the web UI sends it: the whole preferences record.
std::string preferences_body() {
  std::string states;
  for (int i = 0; i < kPanels; ++i) {
    if (i) states += ',';
    states += "\"" + Uuid::new_v4().to_string() +
              R"(":{"right_main_panel_mode":"changes","is_left_main_panel_visible":true})";
  }
  return R"({"payload":{"type":"UI_PREFERENCES","data":{"expanded":{"changes-section":true},)"
         R"("pane_sizes":{"right-main-panel":42.5},"is_terminal_visible":false,"workspace_panel_states":{)" +
         states + "}}}}";
}

void write(const db::Pool& pool, const Uuid& id, const std::string& body) {
  auto update = utils::json::from_json<db::models::UpdateScratch>(body);
  if (!update) throw std::runtime_error(update.error().to_string());
  auto stored = Scratch::update(pool, id, ScratchType::UI_PREFERENCES, *update);
  if (!stored) throw std::runtime_error(stored.error().to_string());
}

void BM_UiPreferencesWrite(benchmark::State& state) {
  const bool followed = state.range(0) == 1;
  utils::Runtime runtime(4);
  Feed feed(runtime.executor(), followed);
  const Uuid id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
  const std::string body = preferences_body();
  services::events::EventService service(feed.store, *feed.main, std::make_shared<services::events::EntryCounter>(0));
  std::optional<services::events::EventStream> stream;
  if (followed) {
    stream = utils::block_on(service.stream_scratch_raw(id, ScratchType::UI_PREFERENCES));
    for (int opening = 0; opening < 2; ++opening) utils::block_on((*stream)->next());  // snapshot, ready
  }
  for (auto _ : state) {
    write(feed.main->pool(), id, body);
    if (followed) {
      auto patch = utils::block_on((*stream)->next());
      if (!patch || !*patch) throw std::runtime_error("the stream ended");
    }
  }
  state.SetItemsProcessed(state.iterations());
  stream.reset();
  utils::wait_blocking_idle(10s);
}
BENCHMARK(BM_UiPreferencesWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
