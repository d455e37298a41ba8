/*
 * Pushes messages into a MsgStore and checks what its readers get from it: line and chunk streams,
 * the history with what follows it, live subscriptions, lossless readers, followers and client
 * streams. Reads mostly go through block_on(collect(...)), which returns at the end of the stream
 * or at a given count. A stream that goes on past Finished therefore needs a count or a destroyed
 * store, or the test would hang. The limits are reached with texts sized from the store's own
 * constants. The last test feeds the line splitter alone, through VecStream.
 */
#include "utils/async/msg_store.h"

#include "utils/async/runtime_lanes.h"
#include "utils/async/stream_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <thread>

namespace zq::utils {

namespace {

// Reads until the stream ends or `max` items are out. The count is checked before next(), so that
// a stream which stays open is not asked for one item too many and waited on for ever. The stream
// is taken by value and goes away with the coroutine, which is when a reader stopped by `max` lets
// go.
template <class T>
awaitable<std::vector<T>> collect(BoxedStream<std::expected<T, IoError>> s, std::size_t max = SIZE_MAX) {
  std::vector<T> out;
  while (out.size() < max) {
    auto item = co_await s->next();
    if (!item) break;
    EXPECT_TRUE(*item);
    out.push_back(std::move(**item));
  }
  co_return out;
}

std::vector<std::string> texts(const std::vector<LogMsg>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(m.to_json());
  return out;
}

// A stream over fixed items, for feeding the forwarder and the line splitter.
template <class T>
class VecStream final : public Stream<std::expected<T, IoError>> {
 public:
  explicit VecStream(std::vector<std::expected<T, IoError>> items) : items_(std::move(items)) {}
  awaitable<std::optional<std::expected<T, IoError>>> next() override {
    // The end may be asked for again: pos_ stays at the size, so further calls give nullopt too.
    if (pos_ == items_.size()) co_return std::nullopt;
    co_return items_[pos_++];
  }

 private:
  std::vector<std::expected<T, IoError>> items_;
  std::size_t pos_ = 0;
};

}  // namespace

TEST(MsgStore, LateReaderGetsHistoryAndLinesStopAtFinished) {
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("ab"));
  store->push(LogMsg::stderr_text("err"));
  store->push(LogMsg::session_id("s"));
  store->push(LogMsg::stdout_text("c\r\nd"));
  store->push(LogMsg::ready());
  store->push(LogMsg::stdout_text("e"));
  store->push(LogMsg::finished());
  store->push(LogMsg::stdout_text("after"));

  // Chunks are joined before they are split: "ab", "c\r\nd" and "e" make "abc\r\nde". The stderr
  // and session messages in between do not break a line, the unended "de" is given out at
  // Finished, and "after" is not read.
  EXPECT_EQ(block_on(collect(store->stdout_lines_stream())), (std::vector<std::string>{"abc", "de"}));
  EXPECT_EQ(block_on(collect(store->stderr_chunked_stream())), std::vector<std::string>{"err"});
  // The full stream does not end at Finished: it stays open while the store lives.
  auto all = block_on(collect(store->history_plus_stream(), 8));
  // The limit of 8 equals the number of pushes, the one after Finished included; a ninth read
  // would wait, since the store is still alive.
  EXPECT_EQ(texts(all), texts(store->get_history()));
  EXPECT_EQ(all.size(), 8u);
}

// A replay knows its normalizer is done when only its own reader is left.
TEST(MsgStore, ReadersOfTheLiveMessagesAreCountedUntilTheyLetGo) {
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("a\n"));
  store->push(LogMsg::finished());
  auto reader = store->lossless_reader();
  EXPECT_EQ(store->live_reader_count(), 1u);
  {
    auto lines = store->stdout_lines_stream();
    auto errors = store->stderr_chunked_stream();
    // One for the lossless reader and one for each stream, although neither stream has been read
    // yet.
    EXPECT_EQ(store->live_reader_count(), 3u);
    EXPECT_EQ(block_on(collect(std::move(lines))), std::vector<std::string>{"a"});
    EXPECT_EQ(store->live_reader_count(), 2u) << "a stream read to its end lets go";
  }
  // `errors` was never read; its destruction at the end of the block is enough to stop counting
  // it.
  EXPECT_EQ(store->live_reader_count(), 1u);
}

TEST(MsgStore, HistoryIsBoundedByTheEstimate) {
  MsgStore store;
  // An oversized message is kept alone, and goes at the next push.
  store.push(LogMsg::stdout_text("small"));
  // The text alone fills the bound and its overhead goes past it, so "small" is removed, but the
  // newest message stays whatever its size.
  store.push(LogMsg::stdout_text(std::string(MsgStore::kHistoryBytes, 'x')));
  EXPECT_EQ(store.get_history().size(), 1u);
  store.push(LogMsg::ready());
  ASSERT_EQ(store.get_history().size(), 1u);
  EXPECT_TRUE(store.get_history()[0].is<LogMsg::Ready>());

  // Exactly at the cap nothing is removed; past it the oldest go first, only as many as needed.
  MsgStore exact;
  exact.push(LogMsg::ready());  // 13
  // A text counts 14 bytes more than its length, so with the 13 of the Ready the sum is exactly
  // kHistoryBytes.
  exact.push(LogMsg::stdout_text(std::string(MsgStore::kHistoryBytes - 13 - 14, 'y')));
  EXPECT_EQ(exact.get_history().size(), 2u);
  exact.push(LogMsg::ready());  // 13 more: only the first Ready must go
  auto h = exact.get_history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_TRUE(h[0].is<LogMsg::Stdout>());
  EXPECT_TRUE(h[1].is<LogMsg::Ready>());
}

TEST(MsgStore, StreamEndsWhenTheStoreIsDestroyed) {
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("x"));
  auto stream = store->history_plus_stream();
  // Drops the only owner. The stream does not keep the store alive, yet it still gives the message
  // pushed before, then ends, so collect needs no limit.
  store.reset();
  EXPECT_EQ(block_on(collect(std::move(stream))).size(), 1u);
}

TEST(MsgStore, EveryReaderSeesEveryMessageExactlyOnceUnderConcurrentPushes) {
  Runtime rt(4);
  auto store = MsgStore::create();
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) store->push(LogMsg::stdout_text(std::to_string(i) + "\n"));
    store->push(LogMsg::finished());
  });
  // Readers join at different moments of the production.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> readers;
  for (auto& out : seen) {
    // Each thread writes only its own element of `seen`, whose size is fixed beforehand, so no
    // lock is needed as long as the threads are joined before the check. A late reader takes the
    // beginning from the history, which must still hold everything pushed until then for the
    // counts to match.
    readers.emplace_back([&] { out = block_on(collect(store->stdout_lines_stream())); });
    std::this_thread::yield();
  }
  producer.join();
  for (auto& r : readers) r.join();
  for (const auto& lines : seen) {
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(lines[i], std::to_string(i));
  }
}

TEST(MsgStore, SlowReaderSkipsWhatTheChannelLostWithoutAnError) {
  auto store = MsgStore::create();
  // Opened before the pushes, so they reach this reader through the channel and not as history.
  auto stream = store->history_plus_stream();
  const std::size_t total = MsgStore::kChannelCapacity + 10;
  for (std::size_t i = 0; i < total; ++i) store->push(LogMsg::stdout_text(std::to_string(i)));
  auto first = block_on(collect(std::move(stream), 1));
  ASSERT_EQ(first.size(), 1u);
  // With 10 messages more than the channel holds, "0" to "9" are lost and the first one left is
  // "10". The loss itself is not reported, as collect would fail on an error item.
  EXPECT_EQ(first[0].to_json(), R"({"Stdout":"10"})");
}

TEST(MsgStore, LiveSubscriptionReportsLagAtItsOwnCapacityThenCarriesOnAndCloses) {
  auto store = MsgStore::create(3);
  store->push(LogMsg::stdout_text("before"));
  auto rx = store->subscribe_live();
  for (int i = 0; i < 5; ++i) store->push(LogMsg::stdout_text(std::to_string(i)));
  auto lag = block_on(rx.recv());
  ASSERT_TRUE(std::holds_alternative<Lagged>(lag));
  // Five messages through a channel of 3: "0" and "1" are lost, "2", "3" and "4" are kept.
  EXPECT_EQ(std::get<Lagged>(lag).skipped, 2u);
  auto next = block_on(rx.recv());
  ASSERT_TRUE(std::holds_alternative<LogMsg>(next)) << "history is never replayed, the kept messages follow";
  EXPECT_EQ(std::get<LogMsg>(next).to_json(), R"({"Stdout":"2"})");
  // Closes the channel without discarding what it holds: "3" and "4" still come before Closed.
  // With the store alive the loop below would wait for ever after them.
  store.reset();
  std::size_t rest = 0;
  for (;;) {
    auto r = block_on(rx.recv());
    if (std::holds_alternative<Closed>(r)) break;
    ++rest;
  }
  EXPECT_EQ(rest, 2u);
}

TEST(MsgStore, LosslessReaderKeepsWhatTheChannelWouldLoseAndSeesTheEnd) {
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("old"));
  auto reader = store->lossless_reader();
  ASSERT_EQ(texts(reader.history), std::vector<std::string>{R"({"Stdout":"old"})"});
  EXPECT_FALSE(reader.live.try_next());  // nothing waits yet
  const std::size_t total = MsgStore::kChannelCapacity + 10;
  for (std::size_t i = 0; i < total; ++i) store->push(LogMsg::stdout_text(std::to_string(i)));
  auto first = reader.live.try_next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->to_json(), R"({"Stdout":"0"})");
  // Message "0" was already taken by try_next() above.
  std::size_t seen = 1;
  // The lambda object lives until the end of this whole statement, and block_on returns before
  // that, so the coroutine may use its reference captures throughout.
  block_on([&]() -> awaitable<void> {
    for (; seen < total; ++seen) {
      auto op = reader.live.next();
      auto msg = co_await std::move(op);
      EXPECT_EQ(msg->to_json(), LogMsg::stdout_text(std::to_string(seen)).to_json());
    }
  }());
  EXPECT_EQ(seen, total);
  store.reset();
  EXPECT_FALSE(reader.live.try_next());
  // try_next() gives nothing both for an empty queue and for an ended one; closed() tells them
  // apart.
  EXPECT_TRUE(reader.live.closed());
}

TEST(MsgStore, FollowerAloneSeesOnlyWhatComesAfterItAndTheHistoryIsReadInPlace) {
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("old"));
  store->push(LogMsg::stderr_text("err"));
  auto live = store->follow();
  EXPECT_FALSE(live.try_next());
  store->push(LogMsg::stdout_text("new"));
  store->push(LogMsg::finished());
  std::vector<std::string> seen;
  // Visits what was pushed before and after follow() alike, and takes nothing from the follower's
  // queue, as the reads below show.
  store->visit_history([&](const LogMsg& msg) { seen.push_back(msg.to_json()); });
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"Stdout":"old"})", R"({"Stderr":"err"})", R"({"Stdout":"new"})",
                                            R"("Finished")"}));
  auto first = live.try_next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->to_json(), R"({"Stdout":"new"})");
  // This is the Finished message. It does not end the follower; only the loss of the store does.
  EXPECT_TRUE(live.try_next());
  store.reset();
  EXPECT_FALSE(live.try_next());
  EXPECT_TRUE(live.closed());
}

// A patch carrying `bytes` of text, estimated at a little more than that.
LogMsg big_patch(char fill, std::size_t bytes) {
  // The nested braces make an array holding one operation object, the element 0 that fill_of
  // reads.
  return LogMsg::json_patch(
      nlohmann::ordered_json::array({{{"op", "replace"}, {"path", "/entries/0"}, {"value", std::string(bytes, fill)}}}));
}

// `m` must hold a patch from big_patch with at least one byte of text, since neither the pointer
// nor the string is checked.
char fill_of(const LogMsg& m) { return (*m.as<LogMsg::JsonPatch>()->operations)[0]["value"].get<std::string>()[0]; }

TEST(MsgStore, SlowReaderKeepsNoMoreUnreadThanTheHistoryBound) {
  auto store = MsgStore::create();
  auto stream = store->history_plus_stream();
  store->push(big_patch('a', MsgStore::kHistoryBytes / 2));
  store->push(big_patch('b', MsgStore::kHistoryBytes / 2));  // together past the bound: 'a' goes
  store->push(LogMsg::ready());
  auto got = block_on(collect(std::move(stream), 2));
  ASSERT_EQ(got.size(), 2u);
  // The reader had read nothing when 'a' left the history, so it starts at 'b', and again no error
  // tells of the gap.
  EXPECT_EQ(fill_of(got[0]), 'b');
  EXPECT_TRUE(got[1].is<LogMsg::Ready>());
}

TEST(MsgStore, ChunkReadersLoseNoOutputToPatchesPushedMeanwhile) {
  // A normalizer reads the chunks of a store it pushes large patches into.
  auto store = MsgStore::create();
  store->push(LogMsg::stderr_text("a"));
  auto chunks = store->stderr_chunked_stream();
  store->push(LogMsg::stderr_text("b"));
  // Each of these patches is over the history bound by itself, so it pushes out all that came
  // before it, "b" included. The chunk reader must have its own hold on "b" by then.
  store->push(big_patch('p', MsgStore::kHistoryBytes));
  store->push(big_patch('q', MsgStore::kHistoryBytes));
  store->push(LogMsg::stderr_text("c"));
  store->push(LogMsg::finished());
  EXPECT_EQ(block_on(collect(std::move(chunks))), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MsgStore, ClientReaderFallsBehindOnlyByWhatWasPushedSinceItOpened) {
  constexpr std::size_t kBound = 1000;
  auto store = MsgStore::create();
  // A history larger than the bound is no lag: the reader has just come.
  store->push(big_patch('h', 3 * kBound));
  int closed = 0;
  auto reader = store->client_stream(kBound, [&] { ++closed; });
  auto first = block_on(collect(std::move(reader), 1));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(fill_of(first[0]), 'h');

  // The oldest unread message does not count, however large; the ones behind it do.
  auto lagging = store->client_stream(kBound, [&] { ++closed; });
  store->push(big_patch('a', 2 * kBound));
  // Counted so far is only this patch, a little over 500 bytes. 'a', at more than 2000, is the
  // oldest one pushed since the reader opened and is left out.
  store->push(big_patch('b', kBound / 2));
  EXPECT_EQ(closed, 0);
  // 'b' and 'c' carry 1000 bytes of text together, and their overhead takes them past the bound.
  // The callback has run by the time push() returns.
  store->push(big_patch('c', kBound / 2));
  EXPECT_EQ(closed, 1);
  store->push(big_patch('d', 1));
  EXPECT_EQ(closed, 1) << "told once";
  // The error comes at once, in place of the unread 'h' and the patches after it.
  auto item = block_on(lagging->next());
  ASSERT_TRUE(item);
  EXPECT_FALSE(*item) << "one error, then the end";
  EXPECT_FALSE(block_on(lagging->next()));
}

TEST(MsgStore, ClientReaderReadsEveryMessageInPlaceAndEndsWithTheStore) {
  Runtime rt(2);
  auto store = MsgStore::create();
  store->push(LogMsg::stdout_text("old"));
  // Both streams are opened before the thread starts, because from then on `store` belongs to the
  // producer, which resets the pointer itself.
  auto reader = store->client_stream(MsgStore::kClientBehindBytes);
  auto unbounded = store->client_stream();
  std::thread producer([&] {
    for (int i = 0; i < 5000; ++i) store->push(LogMsg::stdout_text(std::to_string(i)));
    store.reset();
  });
  auto got = block_on(collect(std::move(reader)));
  producer.join();
  ASSERT_EQ(got.size(), 5001u);
  EXPECT_EQ(got[0].to_json(), R"({"Stdout":"old"})");
  // Shifted by one, as got[0] is the "old" from the history.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(got[i + 1].to_json(), LogMsg::stdout_text(std::to_string(i)).to_json());
  // Read for the first time when the store is already gone: the stream keeps its unread messages
  // alive by itself.
  EXPECT_EQ(block_on(collect(std::move(unbounded))).size(), 5001u) << "outlives the store";
}

// A push wakes one waiting reader per I/O lane and that one wakes the others
// there: none may be missed, also once one of them stopped reading. Each
// message is pushed once every reader waits for it.
TEST(MsgStore, ClientReadersWaitingOnSharedLanesEachGetEveryMessage) {
  constexpr std::size_t kReaders = 12, kCount = 300, kQuitterReads = 100;
  Runtime rt(2);
  auto store = MsgStore::create();
  // Sized once and never resized, since the coroutines hold references to its elements.
  std::vector<std::vector<std::string>> seen(kReaders);
  std::atomic<std::size_t> received{0}, ended{0};
  for (std::size_t r = 0; r < seen.size(); ++r) {
    const std::size_t max = r == 0 ? kQuitterReads : kCount;  // one reader quits early
    // The lambda captures nothing and gets everything as arguments: the coroutine runs on after
    // this loop pass, and arguments live in its frame while captures would go with the lambda
    // object. The references are to locals of the test, which the wait on `ended` keeps in place
    // long enough.
    boost::asio::co_spawn(
        next_io_lane(rt.executor()).executor,
        [](TryStream<LogMsg> stream, std::vector<std::string>& out, std::size_t max, std::atomic<std::size_t>& received,
           std::atomic<std::size_t>& ended) -> awaitable<void> {
          while (out.size() < max) {
            auto item = co_await stream->next();
            if (!item || !*item) break;
            out.push_back((*item)->to_json());
            received.fetch_add(1);
            received.notify_all();
          }
          // Let go before `ended` is raised, so that no reader still holds its stream when the
          // test passes its last wait.
          stream.reset();
          ended.fetch_add(1);
          ended.notify_all();
        }(store->client_stream(), seen[r], max, received, ended),
        boost::asio::detached);
  }
  std::size_t expected = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    store->push(LogMsg::stdout_text(std::to_string(i)));
    // While i is below 100 all 12 readers take the message, afterwards only 11: 1200 receipts
    // after i = 99, 1211 after i = 100.
    expected += i < kQuitterReads ? seen.size() : seen.size() - 1;
    // wait(now) returns at once if the value has already changed since the load, so a receipt in
    // between is not slept through. The loop is needed because receipts come one by one.
    for (auto now = received.load(); now < expected; now = received.load()) received.wait(now);
  }
  // The readers stop at their `max`, not at an end of the stream, as the store stays open. Once
  // all have ended, `seen` can be read here without a lock.
  for (auto now = ended.load(); now < kReaders; now = ended.load()) ended.wait(now);
  for (std::size_t r = 0; r < seen.size(); ++r) {
    ASSERT_EQ(seen[r].size(), r == 0 ? kQuitterReads : kCount) << "reader " << r;
    for (std::size_t i = 0; i < seen[r].size(); ++i)
      ASSERT_EQ(seen[r][i], LogMsg::stdout_text(std::to_string(i)).to_json());
  }
}

TEST(MsgStore, UnboundedClientReaderSkipsWhatLeftTheHistory) {
  auto store = MsgStore::create();
  auto stream = store->client_stream();
  store->push(big_patch('a', MsgStore::kHistoryBytes / 2));
  store->push(big_patch('b', MsgStore::kHistoryBytes / 2));
  store->push(LogMsg::ready());
  auto got = block_on(collect(std::move(stream), 2));
  ASSERT_EQ(got.size(), 2u);
  // 'b' pushed 'a' out before the first read. Without a bound the reader skips it and goes on,
  // where a bounded one could end with an error.
  EXPECT_EQ(fill_of(got[0]), 'b');
  EXPECT_TRUE(got[1].is<LogMsg::Ready>());
}

TEST(MsgStore, ForwarderTurnsErrorsIntoStderrAndGoesOn) {
  Runtime rt(1);
  auto store = MsgStore::create();
  std::vector<std::expected<LogMsg, IoError>> items{LogMsg::stdout_text("a"),
                                                    std::unexpected(IoError{IoError::Kind::other, "broken pipe"}),
                                                    LogMsg::stdout_text("b")};
  auto reader = store->history_plus_stream();
  // The forwarder runs on the runtime's thread while the test thread reads. The limit of 3 below
  // is needed because the end of the forwarded stream does not close the store.
  MsgStore::spawn_forwarder(store, std::make_unique<VecStream<LogMsg>>(std::move(items)), rt.executor());
  auto got = block_on(collect(std::move(reader), 3));
  EXPECT_EQ(texts(got), (std::vector<std::string>{R"({"Stdout":"a"})", R"({"Stderr":"stream error: broken pipe"})",
                                                  R"({"Stdout":"b"})"}));
}

TEST(Lines, SplitsAcrossChunksAndRejectsInvalidUtf8) {
  using Items = std::vector<std::expected<std::string, IoError>>;
  // Errors are put in the list as "ERR:" and their message, so one comparison checks the lines,
  // the error and that nothing follows it.
  auto split = [](Items items) {
    return block_on(
        [](TryStream<std::string> s) -> awaitable<std::vector<std::string>> {
          std::vector<std::string> out;
          for (;;) {
            auto next = s->next();
            auto item = co_await std::move(next);
            if (!item) break;
            out.push_back(*item ? **item : "ERR:" + item->error().message);
          }
          co_return out;
        }(lines(std::make_unique<VecStream<std::string>>(std::move(items)))));
  };
  // "b" and "c" join across two chunks, and a "\r\n" cut in half by a chunk border still counts as
  // one line end. The next "\n" gives the empty line, and "d" comes out at the end without one.
  EXPECT_EQ(split({"a\nb", "c\r", "\n\nd"}), (std::vector<std::string>{"a", "bc", "", "d"}));
  // The valid line before the bad bytes is still given, but the error ends the stream, so "never"
  // does not come.
  EXPECT_EQ(split({"ok\n\xff\xfe\nnever"}),
            (std::vector<std::string>{"ok", "ERR:stream did not contain valid UTF-8"}));
  // An error from the source ends the stream too: the unended "x" is dropped and "y" is not read.
  EXPECT_EQ(split({"x", std::unexpected(IoError{IoError::Kind::other, "boom"}), "y\n"}),
            (std::vector<std::string>{"ERR:boom"}));

  // A line without end comes in pieces, each cut between characters.
  const std::string wide = "\xc3\xa9";  // two bytes
  // A cut at exactly kMaxLineBytes would fall between the two bytes of the wide character, so the
  // first piece must end one byte earlier.
  const std::string long_line = std::string(kMaxLineBytes - 1, 'a') + wide + "tail";
  // The pieces must not depend on how the input was chunked: once the line arrives in parts, once
  // whole. The "\n" ends the second piece and adds no empty one.
  for (const auto& chunks : {Items{long_line.substr(0, 4096), long_line.substr(4096), "\nnext"},
                             Items{long_line + "\nnext"}}) {
    auto pieces = split(chunks);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::string(kMaxLineBytes - 1, 'a'));
    EXPECT_EQ(pieces[1], wide + "tail");
    EXPECT_EQ(pieces[2], "next");
  }
}

}  // namespace zq::utils
