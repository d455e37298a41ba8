/*
 * Checks how an execution process's messages, live or stored, are turned into conversation
 * entries, pages and streams. The plain tests hand JSON patches straight to extract_entries,
 * paginate_entries and entries_page. The LogReaders tests go through the host, over rows that
 * stored_process writes or over a run of the scripted agent. Results are compared as JSON text,
 * and the asynchronous readers are run to their end by block_on, with streams emptied through
 * drain.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <functional>

#include "db/models/execution_process_logs.h"
#include "services/attempts/container/attempt_test_fixture.h"
#include "services/attempts/container/entries_page.h"
#include "tests/support/log_capture.h"

namespace zq::services::container::attempt_test {
namespace {

using db::models::ExecutionProcessLogs;
using executors::logs::PatchType;
using utils::LogMsg;

LogMsg patch_of(json operations) { return LogMsg::json_patch(std::move(operations)); }

// Without `text` the operation carries no value, which is the shape a remove takes. With it the
// value is a STDOUT entry, the same JSON that stdout_entry yields for comparison.
json op(std::string kind, std::string path, std::optional<std::string> text = std::nullopt) {
  json o{{"op", std::move(kind)}, {"path", std::move(path)}};
  if (text) o["value"] = json{{"type", "STDOUT"}, {"content", *text}};
  return o;
}

// Serialized entries stand in for the entries themselves, so one string comparison covers both the
// type and the content.
std::vector<std::string> texts(const std::vector<PatchType>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(utils::json::to_json(e));
  return out;
}
std::string stdout_entry(const std::string& text) { return utils::json::to_json(PatchType::stdout_text(text)); }

TEST(ExtractEntries, RebuildsTheConversationFromItsPatches) {
  struct ExtractCase {
    std::string name;
    std::vector<LogMsg> messages;
    std::vector<std::string> entries;
  };
  // The order of `entries` counts as much as their texts. In the first case path 0 is added,
  // removed and added again after path 1 exists, and "c" still comes before "b". In the second,
  // the 7 in the path is a key and not an index: nothing is there to replace, so "x" simply
  // becomes the second entry. A bare "/entries/" is a path with an empty key, while "/entrie" is
  // no entry path at all.
  const std::vector<ExtractCase> cases = {
      {"an entry keeps the place its path first had",
       {patch_of(json::array({op("add", "/entries/0", "a"), op("add", "/entries/1", "b")})),
        patch_of(json::array({op("remove", "/entries/0")})), patch_of(json::array({op("add", "/entries/0", "c")}))},
       {stdout_entry("c"), stdout_entry("b")}},
      {"a replace at a new path appends",
       {patch_of(json::array({op("add", "/entries/0", "a"), op("replace", "/entries/7", "x")}))},
       {stdout_entry("a"), stdout_entry("x")}},
      {"unknown removals and other operations change nothing",
       {patch_of(json::array({op("add", "/entries/0", "a"), op("remove", "/entries/3"),
                              json{{"op", "move"}, {"from", "/entries/0"}, {"path", "/entries/1"}}}))},
       {stdout_entry("a")}},
      {"what is not an entry is passed over",
       {LogMsg::stdout_text("raw"),
        patch_of(json::array({json{{"op", "add"}, {"path", "/entries/0"}, {"value", {{"type", "NOPE"}}}}, json(3),
                              op("add", "/entrie", "short"), op("add", "/other/0", "elsewhere"),
                              json{{"op", "add"}, {"path", 5}, {"value", {{"type", "STDOUT"}, {"content", "n"}}}}})),
        LogMsg::finished()},
       {}},
      {"of many replaces the last that reads holds, and one after a removal that does not read leaves it removed",
       {patch_of(json::array({op("add", "/entries/0", "a"), op("add", "/entries/1", "b")})),
        patch_of(json::array({op("replace", "/entries/0", "a2"), op("replace", "/entries/0", "a3")})),
        patch_of(json::array({json{{"op", "replace"}, {"path", "/entries/0"}, {"value", {{"type", "NOPE"}}}}})),
        patch_of(json::array({op("remove", "/entries/1"),
                              json{{"op", "add"}, {"path", "/entries/1"}, {"value", {{"type", "NOPE"}}}}}))},
       {stdout_entry("a3")}},
      {"values whose texts hold quotes, brackets and escapes are read whole, and escaped paths too",
       {patch_of(json::array({op("add", "/entries/0", "a\"}]\\\",{[")})),
        patch_of(json::array({op("replace", "/entries/0", "b\\\"]}\x01")})),
        patch_of(json::array({op("add", "/entries/x\"y", "q")})), patch_of(json::array({op("replace", "/entries/x\"y", "r")}))},
       {stdout_entry("b\\\"]}\x01"), stdout_entry("r")}},
      {"diff keys count as paths",
       {patch_of(json::array({op("add", "/entries/src~1a.rs", "d"), op("add", "/entries/", "e")}))},
       {stdout_entry("d"), stdout_entry("e")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(extract_entries(c.messages)), c.entries);
  }
}

TEST(PaginateEntries, PagesFromAnOffsetOrFromTheEnd) {
  // Each entry's text is its own index, so a wrong window shows at once which entries it took.
  std::vector<PatchType> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(PatchType::stdout_text(std::to_string(i)));
  struct PageCase {
    std::optional<std::size_t> offset, limit;
    bool tail;
    std::size_t page_offset;
    std::vector<std::string> entries;
  };
  // Half open: range(7, 10) stands for the entries 7, 8 and 9.
  const auto range = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(stdout_entry(std::to_string(i)));
    return out;
  };
  // With the tail asked for and a limit of 3, the page starts at 10 - 3 = 7. With no limit, or
  // with 20 over ten entries, the given offset of 4 holds even for a tail. An offset past the end
  // is reported back as it came, 12 with no entries, and a limit of 0 gives an empty page while
  // the total stays 10.
  const PageCase cases[] = {
      {std::nullopt, 3, true, 7, range(7, 10)},
      {2, 3, true, 7, range(7, 10)},  // the tail ignores the offset
      {std::nullopt, std::nullopt, true, 0, range(0, 10)},
      {4, std::nullopt, true, 4, range(4, 10)},
      {4, 20, true, 4, range(4, 10)},
      {2, 3, false, 2, range(2, 5)},
      {12, std::nullopt, false, 12, {}},
      {std::nullopt, 0, false, 0, {}},
  };
  // The same ten rebuilt from patches that replace each, some with values
  // that read not, around entries removed for good: paged as they are read.
  const json unreadable{{"type", "NOPE"}};
  std::vector<LogMsg> patches;
  // Every entry starts as "x", so a replace that was missed would show in the page instead of the
  // entry's number.
  for (int i = 0; i < 10; ++i) patches.push_back(patch_of(json::array({op("add", "/entries/" + std::to_string(i), "x")})));
  // Two entries beyond the ten; were their later removal not honoured, the total would read 12.
  patches.push_back(patch_of(json::array({op("add", "/entries/10", "gone"), op("add", "/entries/11", "gone")})));
  for (int i = 0; i < 10; ++i) {
    const auto path = "/entries/" + std::to_string(i);
    patches.push_back(patch_of(json::array({op("replace", path, std::to_string(i))})));
    // Entries 0, 3, 6 and 9 get a last replace that cannot be read, so the number written just
    // before must stand.
    if (i % 3 == 0)
      patches.push_back(patch_of(json::array({json{{"op", "replace"}, {"path", path}, {"value", unreadable}}})));
  }
  patches.push_back(patch_of(json::array({op("remove", "/entries/10"), op("remove", "/entries/11")})));
  // An add that cannot be read must not bring the removed path back, neither as an entry nor in
  // the total.
  patches.push_back(patch_of(json::array({json{{"op", "add"}, {"path", "/entries/11"}, {"value", unreadable}}})));
  // One table serves both ways in, so paging the patches must agree with paging the finished list
  // in total, offset and entries.
  for (const auto& c : cases) {
    const auto page = paginate_entries(ten, c.offset, c.limit, c.tail);
    EXPECT_EQ(page.total, 10u);
    EXPECT_EQ(page.offset, c.page_offset);
    EXPECT_EQ(texts(page.entries), c.entries);
    const auto rebuilt = entries_page(patches, c.offset, c.limit, c.tail);
    EXPECT_EQ(rebuilt.total, 10u);
    EXPECT_EQ(rebuilt.offset, c.page_offset);
    EXPECT_EQ(texts(rebuilt.entries), c.entries);
  }
}

// Drains a stream into its messages' JSON.
utils::awaitable<std::vector<std::string>> drain(utils::BoxedStream<LogMsg> stream) {
  std::vector<std::string> out;
  for (;;) {
    auto op = stream->next();
    auto item = co_await std::move(op);
    // An empty item is the end of the stream; one that never ended would keep the caller waiting
    // here.
    if (!item) break;
    out.push_back(item->to_json());
  }
  co_return out;
}

// A missing stream is recorded as a failure and read as no messages, so the empty optional is
// never dereferenced. Callers check the size before they use back() or iterators into the result.
std::vector<std::string> drained(std::optional<utils::BoxedStream<LogMsg>> stream) {
  EXPECT_TRUE(stream);
  if (!stream) return {};
  return utils::block_on(drain(std::move(*stream)));
}

// Lets a test put chosen rows behind a process and read them through the host without running an
// agent.
class LogReaders : public AttemptTest {
 protected:
  // A bare process of the workspace with `action` stored and `rows` as its output.
  utils::Uuid stored_process(const std::optional<executors::ExecutorAction>& action,
                             const std::vector<std::string>& rows) {
    const auto session = add_session(workspace_id_, "DROID", "2026-01-01 00:00:00");
    const auto id = add_process(session, "codingagent", "completed", "2026-01-01 00:00:00");
    // With no action given, the column keeps what add_process stored. The "unreadable action" case
    // further down counts on that not parsing as an executor action.
    if (action) {
      EXPECT_TRUE(db::execute(pool(), "UPDATE execution_processes SET executor_action = ? WHERE id = ?",
                              utils::json::to_json(*action), id));
    }
    // The rows go in one by one in the given order, each a JSON message ended by a newline.
    for (const auto& row : rows) EXPECT_TRUE(ExecutionProcessLogs::append_log_line(pool(), id, row + "\n"));
    return id;
  }
  std::optional<executors::logs::NormalizedEntriesResponse> entries(const utils::Uuid& id,
                                                                    std::optional<std::size_t> limit = std::nullopt,
                                                                    bool tail = false) {
    // The offset is left out here; a test that needs one calls the host itself.
    return utils::block_on(host_->get_normalized_entries(id, std::nullopt, limit, tail));
  }
};

// A coding agent's request, so rows stored under it can be normalized, unlike those of a script
// run.
const executors::ExecutorAction kAgentAction{
    executors::CodingAgentInitialRequest{"Demo task", kFakeDroid, std::nullopt}};

// Reads one run twice, first from its live message store while the agent is up, then from its rows
// after the stop, and expects the same entries and patches both times.
TEST_F(LogReaders, ARunReadsBackTheSameLiveAndFromItsStoredRows) {
  const auto says = [](const std::string& text) { return json::parse(test::droid_says(text)); };
  // Droid's normalizer reads standard error on a task of its own, so a replay
  // orders its entries apart from the live run's: this line is one the
  // normalizer cleans away, kept in the raw log alone.
  agent_plays({says("one"), says("two"),
               json{{"action", "print"}, {"text", "Error fetching session warn"}, {"stream", "stderr"}},
               says("three"), json{{"action", "hang"}}});
  // Where the workspace is recorded, a replay of the finished run can be kept.
  ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET container_ref = ? WHERE id = ?", workspace_dir().string(),
                          workspace_id_));
  // Filled inside the coroutine and compared after it. Capturing them by reference holds because
  // block_on returns only once the coroutine is done, and the lambda itself lives until the end of
  // that full expression.
  std::vector<std::string> live_entries, live_patches;
  utils::Uuid id;
  utils::block_on([&]() -> utils::awaitable<void> {
    auto starting = host_->start_workspace_post_create(workspace(), kFakeDroid);
    auto agent = co_await std::move(starting);
    // The ASSERT macros leave by a plain return, which a coroutine may not contain, hence an
    // EXPECT followed by co_return.
    EXPECT_TRUE(agent);
    if (!agent) co_return;
    id = agent->id;
    // The live store, once the agent's last line is in and normalized.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Looks for the raw output line, not for the entry made from it.
    const auto printed_all = [&] {
      for (const auto& m : host_->get_msg_store_by_id(id)->get_history())
        if (m.is<LogMsg::Stdout>() && m.as<LogMsg::Stdout>()->text.find("three") != std::string::npos) return true;
      return false;
    };
    // At most 500 waits of 20 ms, about ten seconds. Running out is not reported here; the
    // comparisons further down would show what is missing.
    for (int i = 0; i < 500 && !printed_all(); ++i) {
      timer.expires_after(std::chrono::milliseconds(20));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    // The raw line can be in the store before its normalized patch is, so the normalizer gets
    // another half second.
    timer.expires_after(std::chrono::milliseconds(500));
    co_await timer.async_wait(boost::asio::use_awaitable);
    auto reading = host_->get_normalized_entries(id, std::nullopt, std::nullopt, false);
    auto page = co_await std::move(reading);
    EXPECT_TRUE(page);
    if (page) live_entries = texts(page->entries);
    // Drained before the agent is stopped, so a live stream opened with 2 has to end by itself:
    // two patches, then the finished message.
    auto streaming = host_->stream_normalized_logs(id, 2);
    auto stream = co_await std::move(streaming);
    EXPECT_TRUE(stream);
    auto draining = drain(std::move(*stream));
    live_patches = co_await std::move(draining);
    auto stopping = host_->try_stop(workspace(), false);
    co_await std::move(stopping);
  }());
  // The tail checks below compute size() - 2 and end() - 2, which would run out of range with
  // fewer than two entries.
  ASSERT_GE(live_entries.size(), 2u);
  EXPECT_EQ(live_patches.size(), 3u);
  EXPECT_EQ(live_patches.back(), LogMsg::finished().to_json());

  // With the live store gone, the reads from here on can be answered from the database alone;
  // otherwise they would repeat the live checks.
  ASSERT_EQ(host_->get_msg_store_by_id(id), nullptr);
  // Once the rows are all written the replay is kept, before anyone reads it.
  EXPECT_TRUE(utils::block_on(host_->tasks().wait(std::chrono::seconds(10))));
  // Waited for after the host's tasks, since a task still running could hand over more blocking
  // work once the pool had looked idle.
  EXPECT_TRUE(utils::wait_blocking_idle(std::chrono::seconds(10)));
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM execution_process_replays WHERE execution_id = ?",
                                         id),
            1);
  auto stored = entries(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(texts(stored->entries), live_entries);
  auto tail = entries(id, 2, true);
  ASSERT_TRUE(tail);
  // The page reports where it starts in the whole conversation: with five entries, a tail of 2 has
  // offset 3.
  EXPECT_EQ(tail->offset, live_entries.size() - 2);
  EXPECT_EQ(texts(tail->entries), std::vector(live_entries.end() - 2, live_entries.end()));

  const auto raw = drained(utils::block_on(host_->stream_raw_logs(id)));
  ASSERT_FALSE(raw.empty());
  // Counted over the whole stream and then checked at the back, so a second finished message in
  // the middle would fail too.
  EXPECT_EQ(std::ranges::count(raw, LogMsg::finished().to_json()), 1);
  EXPECT_EQ(raw.back(), LogMsg::finished().to_json());
  std::string output;
  for (const auto& m : raw) output += m;
  // Searched for in the joined text, whichever message holds them. "warn" has to appear here
  // although the normalized entries leave it out.
  for (const char* line : {"one", "two", "warn", "three"}) EXPECT_NE(output.find(line), std::string::npos) << output;

  const auto patches = drained(utils::block_on(host_->stream_normalized_logs(id, 2)));
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_EQ(patches.back(), LogMsg::finished().to_json());
  // The finished message was compared above and is set aside. The patches are compared as whole
  // JSON, so their paths have to agree as well as their texts.
  EXPECT_EQ(std::vector(patches.begin(), patches.end() - 1), std::vector(live_patches.begin(), live_patches.end() - 1));
}

TEST_F(LogReaders, StoredRowsWithPatchesArePagedAsTheyAre) {
  // The raw row does not count as an entry, so the total is 2 and a tail of 1 is "b" alone.
  const auto id = stored_process(
      std::nullopt,  // never read: the rows already hold the conversation
      {LogMsg::stdout_text("raw").to_json(), patch_of(json::array({op("add", "/entries/0", "a")})).to_json(),
       patch_of(json::array({op("add", "/entries/1", "b")})).to_json()});
  auto page = entries(id, 1, true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 2u);
  EXPECT_EQ(texts(page->entries), std::vector{stdout_entry("b")});
}

TEST_F(LogReaders, AWholeReplayIsKeptAndPagedBackUntilWhatItWasBuiltFromChanges) {
  // Two newlines are at work: the one added here ends the agent's own line inside the message,
  // while stored_process adds the one that ends the stored row.
  const auto says = [](const std::string& text) {
    return LogMsg::stdout_text(test::droid_says(text) + "\n").to_json();
  };
  // This path is part of what the kept replay depends on; the "another directory" case below
  // changes it to see the replay dropped.
  ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET container_ref = ? WHERE id = ?",
                          (root_.path() / "kept").string(), workspace_id_));
  const auto id = stored_process(kAgentAction, {says("one"), says("two"), says("three"), says("four")});
  // The replay is kept in the background.
  const auto kept_rows = [&] {
    // Counting before the background write is through would give a number that depends on timing.
    EXPECT_TRUE(utils::wait_blocking_idle(std::chrono::seconds(10)));
    return *db::fetch_one<std::int64_t>(
        pool(), "SELECT count(*) FROM execution_process_replay_entries WHERE execution_id = ?", id);
  };
  // The first read normalizes the rows and causes the replay to be kept.
  const auto first = entries(id);
  ASSERT_TRUE(first);
  const auto all = texts(first->entries);
  // The steps below touch position 1, the window from 1 to 3 and the last two entries, so a
  // shorter conversation would not do.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(kept_rows(), static_cast<std::int64_t>(all.size()));

  // Later pages come from what was kept, whatever their window.
  const std::string marker = stdout_entry("kept");
  // The stored output cannot yield this text. A page that shows it was read from the kept replay,
  // and one that lacks it at position 1 was normalized anew.
  ASSERT_TRUE(db::execute(
      pool(), "UPDATE execution_process_replay_entries SET entry = ? WHERE execution_id = ? AND position = 1", marker,
      id));
  auto expected = all;
  expected[1] = marker;
  struct PageCase {
    std::optional<std::size_t> offset, limit;
    bool tail;
    std::size_t from, to;
  };
  const std::size_t n = all.size();
  // `from` is also the offset the page must report. It is n + 3 for a start past the end, n for a
  // tail of none, and 0 for a tail longer than the conversation.
  const PageCase pages[] = {
      {std::nullopt, std::nullopt, false, 0, n},  {std::nullopt, 2, true, n - 2, n}, {1, 2, false, 1, 3},
      {n + 3, std::nullopt, false, n + 3, n + 3}, {std::nullopt, 0, true, n, n},     {std::nullopt, n + 5, true, 0, n}};
  for (const auto& c : pages) {
    // In the trace, 99 stands for a value that was not given.
    SCOPED_TRACE(testing::Message() << c.offset.value_or(99) << "/" << c.limit.value_or(99) << "/" << c.tail);
    auto page = utils::block_on(host_->get_normalized_entries(id, c.offset, c.limit, c.tail));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, n);
    EXPECT_EQ(page->offset, c.from);
    // Keeps the iterators in range. With n = 4 and a start of 7, both ends become 4 and the
    // expected page is empty.
    const auto end = std::min(c.to, n);
    const auto begin = std::min(c.from, end);
    EXPECT_EQ(texts(page->entries), std::vector(expected.begin() + static_cast<std::ptrdiff_t>(begin),
                                                expected.begin() + static_cast<std::ptrdiff_t>(end)));
  }

  // Once what it was built from changes, the output is normalized again and kept anew.
  struct StaleCase {
    std::string name;
    // An ASSERT that fails inside `change` leaves only that function; the test goes on and the
    // comparisons after it still run.
    std::function<void()> change;
    std::size_t total;
  };
  // The cases run in order on the same process, each starting from the replay its predecessor
  // caused to be rebuilt. The added row has to come last, because it raises the total to n + 1 for
  // good.
  const StaleCase stale[] = {
      {"an unreadable kept entry",
       [&] {
         ASSERT_TRUE(
             db::execute(pool(), "UPDATE execution_process_replay_entries SET entry = '{' WHERE execution_id = ?", id));
       },
       n},
      {"another version",
       [&] { ASSERT_TRUE(db::execute(pool(), "UPDATE execution_process_replays SET app_version = '0.0.1'")); }, n},
      {"another directory",
       [&] {
         ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET container_ref = ? WHERE id = ?",
                                 (root_.path() / "moved").string(), workspace_id_));
       },
       n},
      {"a row stored since",
       [&] { ASSERT_TRUE(ExecutionProcessLogs::append_log_line(pool(), id, says("five") + "\n")); }, n + 1},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.name);
    // Planted again each round, since the rebuild before it overwrote the marker. Were the stale
    // replay served, the marker would turn up at index 1 and differ from `all`.
    ASSERT_TRUE(db::execute(
        pool(), "UPDATE execution_process_replay_entries SET entry = ? WHERE execution_id = ? AND position = 1", marker,
        id));
    c.change();
    auto page = entries(id);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, c.total);
    const auto got = texts(page->entries);
    ASSERT_GE(got.size(), n);
    // The entries known from the first read must come back unchanged, with a fifth message only
    // following them.
    EXPECT_EQ(std::vector(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)), all);
    // The new replay takes the old one's place: four entries that become five leave five rows, not
    // nine.
    EXPECT_EQ(kept_rows(), static_cast<std::int64_t>(c.total));
  }

  // The kept replay goes with its process.
  ASSERT_TRUE(db::execute(pool(), "DELETE FROM execution_processes WHERE id = ?", id));
  // Both tables are checked, the entries and the replay row they belong to.
  EXPECT_EQ(kept_rows(), 0);
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM execution_process_replays"), 0);
}

TEST_F(LogReaders, ReadersAnswerNothingWhereNoOutputCanBeRead) {
  const executors::ExecutorAction script(executors::ScriptRequest{"true", executors::ScriptRequestLanguage::Bash,
                                                                  executors::ScriptContext::SetupScript, "alpha"});
  const std::string out = LogMsg::stdout_text("x").to_json();
  struct NothingCase {
    std::string name;
    utils::Uuid id;
    std::string log_line;  // empty: none
    bool raw;              // the raw reader still answers
  };
  // The processes are stored before the loop begins, so nothing logged while they are set up
  // reaches a capture. One cut-off row is enough to silence even the raw reader, though the row
  // before it is whole. The script run and the unreadable action fail only at normalizing, so
  // their raw output is still served.
  const NothingCase cases[] = {
      {"unknown process", utils::Uuid::new_v4(), "", false},
      {"damaged row", stored_process(kAgentAction, {out, "{\"Stdout\":"}), "Failed to parse logs for execution", false},
      {"script run", stored_process(script, {out}), "Executor action doesn't support log normalization", true},
      {"unreadable action", stored_process(std::nullopt, {out}), "Failed to parse executor action", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    EXPECT_FALSE(entries(c.id));
    EXPECT_FALSE(utils::block_on(host_->stream_normalized_logs(c.id, std::nullopt)));
    EXPECT_EQ(utils::block_on(host_->stream_raw_logs(c.id)).has_value(), c.raw);
    if (c.log_line.empty()) {
      // An unknown id is an ordinary answer and leaves no log line.
      EXPECT_EQ(logs.text(), "");
    } else {
      // The entries reader and the normalized stream each log the reason. The bound is a minimum
      // because the raw reader fails over a damaged row as well.
      EXPECT_GE(logs.count(c.log_line), 2) << logs.text();
    }
  }
}

TEST_F(LogReaders, StoredRawOutputEndsWithOneFinished) {
  // The finished message is stored between the two texts on purpose: the reader has to drop it
  // there, go on to "b" and close with a single one.
  const auto id = stored_process(kAgentAction, {LogMsg::stdout_text("a").to_json(), LogMsg::finished().to_json(),
                                                LogMsg::stderr_text("b").to_json()});
  EXPECT_EQ(drained(utils::block_on(host_->stream_raw_logs(id))),
            (std::vector{LogMsg::stdout_text("a").to_json(), LogMsg::stderr_text("b").to_json(),
                         LogMsg::finished().to_json()}));
}

TEST_F(LogReaders, SlashCommandsWithoutIdsComeFromTheCurrentDirectory) {
  auto commands = utils::block_on(host_->available_agent_slash_commands(kFakeDroid, std::nullopt, std::nullopt));
  ASSERT_TRUE(commands) << commands.error().to_string();
  // Two layers are checked before use: the result may hold an error, and a good result may still
  // hold no stream.
  ASSERT_TRUE(*commands);
  std::vector<std::string> patches;
  utils::block_on([&]() -> utils::awaitable<void> {
    for (;;) {
      auto op = (**commands)->next();
      auto item = co_await std::move(op);
      if (!item) break;
      patches.push_back(item->operations->dump());
    }
  }());
  // One patch and then the end: the stream tells of an empty command list and closes.
  EXPECT_EQ(patches, std::vector{executors::logs::slash_commands({}, false, std::nullopt).operations->dump()});
}

}  // namespace
}  // namespace zq::services::container::attempt_test
