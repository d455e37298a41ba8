// What the conversation side effects cost log persistence: the persistence
// task fed 100,000 conversation entries (messages, thinking, file reads with
// their outcome, commands, token reports) with the entry steps on recording
// fakes of their services, against the same task with the steps off. The
// ratio is the steps' share: excerpts, records, hook events and the hand-offs
// to the blocking pool for token reports and hot zones.
#include <benchmark/benchmark.h>

#include <boost/asio/this_coro.hpp>

#include "bench/process_db.h"
#include "executors/logs/patch.h"
#include "services/attempts/container/conversation_side_effects.h"
#include "services/attempts/container/log_persistence.h"
#include "tests/support/container_host/ignored_entry_steps.h"
#include "tests/support/recording_services.h"
#include "utils/async/runtime.h"
#include "utils/async/task_handle.h"

namespace {

using namespace zq;
using executors::logs::ConversationPatch;
using executors::logs::NormalizedEntry;
namespace entry_type = executors::logs::entry_type;
namespace tool_status = executors::logs::tool_status;
namespace action = executors::logs::action;

// Counts pushed messages, not distinct entries. A replacement counts like an addition, so the
// 100,000 messages hold 70,000 entries and 30,000 updates of them.
constexpr int kEntries = 100'000;

NormalizedEntry entry(executors::logs::NormalizedEntryType type, std::string content) {
  return NormalizedEntry{std::nullopt, std::move(type), std::move(content), std::nullopt};
}

// A conversation of ten-entry rounds, as the normalizer pushes it.
std::vector<utils::LogMsg> conversation() {
  // Every assistant message shares this 400-character text, so its cost stays the same from round
  // to round.
  const std::string reply(400, 'r');
  std::vector<utils::LogMsg> msgs;
  msgs.reserve(kEntries + 1);
  // Index of the next entry to add. Round 0 takes 0 to 6 (reply 0, thinking 1, Read 2, Bash 3,
  // Edit 4, system note 5, token report 6), and round 1 starts at 7.
  std::uint64_t index = 0;
  auto add = [&](NormalizedEntry e) {
    msgs.emplace_back(ConversationPatch::add_normalized_entry(index++, std::move(e)));
  };
  // Targets the entry added last, so a replacement must directly follow the addition it completes.
  // With nothing added yet, the unsigned index - 1 would wrap around.
  auto replace = [&](NormalizedEntry e) { msgs.emplace_back(ConversationPatch::replace(index - 1, std::move(e))); };
  const executors::logs::ActionType command = action::CommandRun{"make test", std::nullopt};
  // The size is checked only between rounds. Each round pushes ten messages, seven additions and
  // three replacements, so 10,000 rounds fill the list exactly; the resize below keeps the count
  // right if a round's length changes.
  for (int round = 0; msgs.size() < kEntries; ++round) {
    // Fifty paths take turns: round 53 uses src/file_3.cpp again, so file steps meet repeated
    // paths as well as new ones.
    const std::string path = "src/file_" + std::to_string(round % 50) + ".cpp";
    add(entry(entry_type::AssistantMessage{}, reply));
    add(entry(entry_type::Thinking{}, "thinking about " + path));
    add(entry(entry_type::ToolUse{"Read", action::FileRead{path}, tool_status::Created{}}, path));
    replace(entry(entry_type::ToolUse{"Read", action::FileRead{path}, tool_status::Success{}}, path));
    add(entry(entry_type::ToolUse{"Bash", command, tool_status::Created{}}, "make test"));
    replace(entry(entry_type::ToolUse{"Bash", command, tool_status::Failed{}}, "make test"));
    add(entry(entry_type::ToolUse{"Edit", action::FileEdit{path, {}}, tool_status::Created{}}, path));
    replace(entry(entry_type::ToolUse{"Edit", action::FileEdit{path, {}}, tool_status::Success{}}, path));
    add(entry(entry_type::SystemMessage{}, "system note"));
    add(entry(executors::logs::TokenUsageInfo{1500, 200000, 1000, 500}, ""));
  }
  msgs.resize(kEntries);
  // Goes last, after the resize, so that it is neither cut off nor counted in kEntries.
  msgs.push_back(utils::LogMsg::finished());
  return msgs;
}

void persist(bench::ProcessDb& database, const std::vector<utils::LogMsg>& msgs,
             std::shared_ptr<services::container::EntrySteps> steps) {
  // A fresh store per call keeps the messages of earlier iterations out of this one.
  auto store = utils::MsgStore::create();
  // The coroutine borrows locals and arguments by reference, which holds because block_on returns
  // only once it has finished.
  utils::block_on([&]() -> utils::awaitable<void> {
    auto ex = co_await boost::asio::this_coro::executor;
    auto handle = utils::TaskHandle::spawn(
        ex,
        services::container::persist_raw_logs(store, database.process,
                                              services::container::TokenRecordingHint{"claude-sonnet-4.5", "coding"},
                                              *database.pool, std::move(steps)),
        "persist");
    // The list is const and serves all iterations, so messages are pushed without being consumed.
    for (const auto& m : msgs) store->push(m);
    co_await handle.wait();
  }());
}

void BM_PersistEntries(benchmark::State& state) {
  const bool steps_on = state.range(0) == 1;
  bench::ProcessDb database;
  const auto msgs = conversation();
  for (auto _ : state) {
    state.PauseTiming();
    // With the steps off, the task still gets an object, never a null pointer. Both variants build
    // theirs while the clock is paused.
    std::shared_ptr<services::container::EntrySteps> steps = std::make_shared<test::IgnoredEntrySteps>();
    if (steps_on)
      steps = std::make_shared<services::container::ConversationSideEffects>(
          *database.pool, services::container::ConversationSideEffectsServices{
                              std::make_shared<test::RecordingTokenUsage>(), std::make_shared<test::FakeHotZones>(),
                              std::make_shared<test::RecordingAiLogWriter>(),
                              std::make_shared<test::RecordingHookEmitter>()});
    state.ResumeTiming();
    persist(database, msgs, std::move(steps));
  }
  // The closing message is left out: 5 iterations report 500,000 items.
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetLabel(steps_on ? "entry steps on recording fakes" : "entry steps off");
}
// Argument 0 runs with the steps off and 1 with them on. Wall time is used because CPU time of the
// calling thread would miss work done on other threads.
BENCHMARK(BM_PersistEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
