/*
 * Drives the debouncer with made-up times offset from one starting point, so nothing sleeps and
 * the window edges are exact.
 */
#include "services/files/filesystem_watcher/debouncer.h"

#include <gtest/gtest.h>

namespace zq::services::filesystem_watcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// `modify` matters for modify events; other kinds leave it at `any`.
Event debounce_event(EventKind kind, const char* path, Clock::time_point at, ModifyKind modify = ModifyKind::any) {
  return Event{kind, modify, RenameMode::any, {path}, at};
}

std::vector<std::string> debounce_paths(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.paths.front().string());
  return out;
}

TEST(Debouncer, HoldsEachEventForTheWindowAndMergesRepeatsMeanwhile) {
  const auto t0 = Clock::now();
  Debouncer d(200ms);
  d.add(debounce_event(EventKind::create, "/r/a", t0));
  d.add(debounce_event(EventKind::modify, "/r/a", t0 + 10ms, ModifyKind::data));
  d.add(debounce_event(EventKind::modify, "/r/a", t0 + 20ms, ModifyKind::data));  // merged
  d.add(debounce_event(EventKind::modify, "/r/b", t0 + 30ms, ModifyKind::data));
  d.add(debounce_event(EventKind::modify, "/r/a", t0 + 40ms, ModifyKind::metadata));

  // The oldest event is 199ms old, 1ms short of the window.
  EXPECT_TRUE(d.take_due(t0 + 199ms).empty());
  // At 215ms the create is 215ms old and the data change 205ms, so both are due; "/r/b" at 185ms
  // and the metadata change at 175ms stay held.
  auto first = d.take_due(t0 + 215ms);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].kind, EventKind::create);
  EXPECT_EQ(first[1].modify, ModifyKind::data);
  EXPECT_EQ(first[1].time, t0 + 10ms) << "a merged repeat keeps the earlier time";

  // The merged repeat must not turn up here as a third event.
  auto rest = d.take_due(t0 + 400ms);
  EXPECT_EQ(debounce_paths(rest), (std::vector<std::string>{"/r/b", "/r/a"})) << "oldest first across paths";
  EXPECT_EQ(rest[1].modify, ModifyKind::metadata);
  EXPECT_TRUE(d.empty());
}

TEST(Debouncer, AChangeAfterAnotherKindIsKeptAsANewEvent) {
  const auto t0 = Clock::now();
  Debouncer d(200ms);
  d.add(debounce_event(EventKind::modify, "/r/a", t0, ModifyKind::data));
  d.add(debounce_event(EventKind::remove, "/r/a", t0 + 1ms));
  d.add(debounce_event(EventKind::create, "/r/a", t0 + 2ms));
  // Equal to the first event, but the last one held is the create, so it isn't merged. Merging
  // across the remove would lose the order of what happened to the file.
  d.add(debounce_event(EventKind::modify, "/r/a", t0 + 3ms, ModifyKind::data));
  auto due = d.take_due(t0 + 1s);
  ASSERT_EQ(due.size(), 4u);
  EXPECT_EQ(due[1].kind, EventKind::remove);
  EXPECT_EQ(due[2].kind, EventKind::create);
}

}  // namespace
}  // namespace zq::services::filesystem_watcher
