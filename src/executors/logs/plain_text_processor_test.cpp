/*
 * Feeds chunks to a processor at chosen times and compares the patches that come back, shortened
 * to operation, index and text. The step tables call the processor directly on a clock moved by
 * hand; the last test goes through a store and an executor, so it has to poll for results. A
 * processor keeps its buffer between steps, which makes the order of rows in a table part of the
 * test.
 */
#include "executors/logs/plain_text_processor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::logs {
namespace {

using namespace std::chrono_literals;

// A monotonic clock the test moves by hand; copies share the time.
struct FakeClock {
  // Shared so that the closure made by clock() keeps the time alive by itself, and atomic because
  // the store test sets it while work on the executor may read it.
  std::shared_ptr<std::atomic<std::chrono::steady_clock::duration::rep>> ticks =
      std::make_shared<std::atomic<std::chrono::steady_clock::duration::rep>>(0);
  void set(std::chrono::steady_clock::duration d) const { ticks->store(d.count()); }
  MonotonicClock clock() const {
    return [t = ticks] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(t->load())); };
  }
};

NormalizedEntry assistant_entry(std::string text) {
  return NormalizedEntry{std::nullopt, entry_type::AssistantMessage{}, std::move(text), std::nullopt};
}

// "add 3 text" / "replace 3 text": the operation, index and entry content.
std::string describe(const JsonPatch& patch) {
  const auto& op = patch.operations->at(0);
  auto entry = extract_normalized_entry_from_patch(patch);
  // A patch without a readable entry shows up as its raw operation, so a mismatch prints what
  // really came.
  if (!entry) return op.dump();
  std::string kind = std::holds_alternative<entry_type::ErrorMessage>(entry->second.entry_type) ? "error " : "";
  return op["op"].get<std::string>() + " " + std::to_string(entry->first) + " " + kind + entry->second.content;
}

std::vector<std::string> describe(const std::vector<JsonPatch>& patches) {
  std::vector<std::string> out;
  for (const auto& p : patches) out.push_back(describe(p));
  return out;
}

using Lines = std::vector<std::string>;

struct Step {
  std::chrono::milliseconds at;
  std::string chunk;
  Lines patches;
};

void run_steps(PlainTextProcessorOptions options, const std::vector<Step>& steps, const FakeClock& clock) {
  // Reset before the processor is built, because its constructor reads the clock as the time of
  // the last chunk.
  clock.set(0ms);
  options.clock = clock.clock();
  if (!options.entry_builder) options.entry_builder = assistant_entry;
  PlainTextLogProcessor processor(std::move(options));
  for (const auto& step : steps) {
    clock.set(step.at);
    EXPECT_EQ(describe(processor.process(step.chunk)), step.patches) << "chunk \"" << step.chunk << "\"";
  }
}

TEST(PlainTextLogProcessor, IdleGapOpensANewEntry) {
  const FakeClock clock;
  // The gap counts from the last chunk that was not empty, and reaching it exactly is enough: 3999
  // - 1999 = 2000 closes entry 0, while 5998 - 3999 = 1999 keeps entry 1 open. Closing repeats the
  // old text as a replace before the add.
  const std::vector<Step> steps = {
      {0ms, "abc", {"add 0 abc"}},
      {1999ms, "def\n", {"replace 0 abcdef\n"}},
      {3500ms, "", {}},  // an empty chunk does not restart the gap
      {3999ms, "g", {"replace 0 abcdef\n", "add 1 g"}},
      {5998ms, "h\n", {"replace 1 gh\n"}},
      {7998ms, "i\n", {"replace 1 gh\n", "add 2 i\n"}},
  };
  run_steps({.idle_gap = 2s}, steps, clock);
}

TEST(PlainTextLogProcessor, LineFilterThatLeavesNothingKeepsTheOpenEntry) {
  const FakeClock clock;
  // The second chunk is joined to the first as "x#\n", which the filter removes whole. No patch is
  // made, yet entry 0 stays open and "y" replaces it.
  const std::vector<Step> steps = {
      {0ms, "x", {"add 0 x"}},
      {100ms, "#\n", {}},
      {10s, "y", {"replace 0 y"}},  // nothing buffered, so no gap is measured
  };
  run_steps({.idle_gap = 2s,
             .line_filter = [](Lines& lines) { std::erase_if(lines, [](const auto& l) { return l.contains('#'); }); }},
            steps, clock);
}

TEST(PlainTextLogProcessor, FlushSizeCutsLeadingLinesIntoClosedEntries) {
  const FakeClock clock;
  // The first two lines are 5 + 5 = 10 bytes and close entry 0. Next, "ijk\n" has only 4, so the
  // 14-byte line is taken along and both close entry 1.
  run_steps({.flush_size = 10},
            {{0ms, "abcd\nefgh\nij", {"add 0 abcd\nefgh\n", "add 1 ij"}},
             {0ms, "k\n0123456789abc\nxy", {"replace 1 ijk\n0123456789abc\n", "add 2 xy"}}},
            clock);
  run_steps({.flush_size = 10}, {{0ms, "0123456789abc\nxy", {"add 0 0123456789abc\n", "add 1 xy"}}}, clock);

  std::string hundred(99, 'a');
  hundred += '\n';
  std::string chunk;
  for (int i = 0; i < 100; ++i) chunk += hundred;
  std::string first, rest;
  // 82 lines of 100 bytes make 8200, the first count to reach 8192; the other 1800 bytes stay
  // open.
  for (int i = 0; i < 82; ++i) first += hundred;
  for (int i = 0; i < 18; ++i) rest += hundred;
  run_steps({}, {{0ms, chunk, {"add 0 " + first, "add 1 " + rest}}}, clock);
  // With an idle gap the flush size is 64 KiB.
  run_steps({.idle_gap = 2s}, {{0ms, chunk, {"add 0 " + chunk}}}, clock);
}

TEST(PlainTextLogProcessor, AnIdleGapEntryClosesAt64KiBAndTheBurstGoesOnInANewOne) {
  const FakeClock clock;
  const std::string line = std::string(999, 'a') + "\n";
  std::string burst, first, rest;
  for (int i = 0; i < 100; ++i) burst += line;
  for (int i = 0; i < 66; ++i) first += line;  // the first 66,000 bytes reach 65,536
  for (int i = 0; i < 34; ++i) rest += line;
  run_steps({.idle_gap = 2s}, {{0ms, burst, {"add 0 " + first, "add 1 " + rest}}}, clock);
  // A line without end is cut too: the next chunk starts the next entry.
  const std::string endless(70'000, 'b');
  run_steps({.idle_gap = 2s}, {{0ms, endless, {"add 0 " + endless}}, {1ms, "c", {"add 1 c"}}}, clock);
  // A flush size of zero closes each line on its own instead of asking forever.
  run_steps({.flush_size = 0}, {{0ms, "a\nb", {"add 0 a\n", "add 1 b"}}}, clock);
}

TEST(PlainTextLogProcessor, BoundaryFinderAndChunkRewriter) {
  const FakeClock clock;
  std::vector<std::optional<std::string>> partials;
  PlainTextProcessorOptions options{
      .idle_gap = 2s,
      .chunk_rewriter =
          [&](std::optional<std::string_view> partial, std::string_view chunk) {
            partials.push_back(partial ? std::optional<std::string>(*partial) : std::nullopt);
            return chunk == "drop" ? std::string() : std::string(chunk);
          },
      .boundary_finder = [](const Lines& lines) -> std::optional<MessageBoundary> {
        // The divider is looked for before BEGIN, so an entry held back is released once its
        // divider arrives.
        for (std::size_t i = 0; i < lines.size(); ++i)
          if (lines[i] == "---\n") return SplitAfter{i + 1};
        for (const auto& line : lines)
          if (line.starts_with("BEGIN")) return Incomplete{};
        return std::nullopt;
      },
  };
  run_steps(std::move(options),
            {{0ms, "a\n---\nb\n---\nc", {"add 0 a\n---\n", "add 1 b\n---\n", "add 2 c"}},
             {0ms, "drop", {}},
             {0ms, "\n", {"replace 2 c\n"}},
             {0ms, "BEGIN x", {}},
             {0ms, "\n---\nd\n", {"replace 2 c\nBEGIN x\n---\n", "add 3 d\n"}}},
            clock);
  // Dropping a chunk leaves "c" buffered, so it is offered twice. After "c\n" there is no
  // unfinished line, and "BEGIN x" is offered although no patch has shown it yet.
  EXPECT_EQ(partials, (std::vector<std::optional<std::string>>{std::nullopt, "c", "c", std::nullopt, "BEGIN x"}));
}

// The entries a store holds once `count` patches arrived, as "op index content".
Lines wait_for_patches(const utils::MsgStore& store, std::size_t count) {
  // Rebuilt from the full history on each try, for up to 500 waits of 10 ms. On timeout the
  // shorter list is returned, and the caller's comparison fails with it.
  Lines out;
  for (int tries = 0; tries < 500; ++tries) {
    out.clear();
    for (const auto& msg : store.get_history())
      if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>()) out.push_back(describe(*patch));
    if (out.size() >= count) break;
    std::this_thread::sleep_for(10ms);
  }
  return out;
}

TEST(NormalizeStderrLogs, ErrorEntriesWithoutColourCodesOverARealStore) {
  utils::Runtime runtime(1);
  const FakeClock clock;
  auto store = utils::MsgStore::create();
  store->push(utils::LogMsg::stderr_text("\x1b[31mfail"));
  store->push(utils::LogMsg::stdout_text("ignored"));
  normalize_stderr_logs(store, EntryIndexProvider(), runtime.executor(), clock.clock());
  EXPECT_EQ(wait_for_patches(*store, 1), Lines{"add 0 error fail"});
  store->push(utils::LogMsg::stderr_text("ed\x1b[0m\n"));
  EXPECT_EQ(wait_for_patches(*store, 2), (Lines{"add 0 error fail", "replace 0 error failed\n"}));
  // The wait above must come first: if the clock moved while "ed" was still unread, that chunk
  // would itself arrive after the gap and open a new entry.
  clock.set(2s);
  store->push(utils::LogMsg::stderr_text("next\n"));
  EXPECT_EQ(wait_for_patches(*store, 4),
            (Lines{"add 0 error fail", "replace 0 error failed\n", "replace 0 error failed\n", "add 1 error next\n"}));
  store->push(utils::LogMsg::finished());
  store->push(utils::LogMsg::stderr_text("after the end\n"));
  // The absence of a patch cannot be polled for, so a wrong one is given time to appear; the exact
  // count of 4 then catches it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(wait_for_patches(*store, 4).size(), 4u);
}

}  // namespace
}  // namespace zq::executors::logs
