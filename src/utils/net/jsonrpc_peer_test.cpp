/*
 * Exercises a line-based JSON-RPC peer over two real pipes, with the test playing the process at
 * the far end. start() spawns the peer and must come first; feed() then sends it raw bytes,
 * written_line() reads back what it wrote, and request() runs a call on the shared test runtime
 * and returns a future. Incoming lines end up in a RecordingCallbacks as text events. The tests
 * compare those events, the futures' answers and the Ending that tells why the reader stopped,
 * which can be taken once per start().
 */
#include "utils/net/jsonrpc_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <vector>

#include "tests/support/test_runtime.h"
#include "utils/async/stream_lines.h"

namespace zq::utils::jsonrpc {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Bridges coroutines to the plain test thread, which can block on the future; an exception thrown
// in the task is rethrown by get().
template <class T>
std::future<T> peer_test_start(asio::awaitable<T> task) {
  return asio::co_spawn(test::test_runtime().executor(), std::move(task), asio::use_future);
}

// Records every callback; "stop" ends the turn, a response to id 99 fails,
// a notification "throw" throws.
class RecordingCallbacks final : public Callbacks {
 public:
  asio::awaitable<Next> on_request(Peer, std::string raw, Request request) override {
    record("request " + id_text(request.id) + " " + request.method, raw);
    co_return Next::go_on;
  }
  asio::awaitable<Next> on_response(Peer, std::string raw, const Response& response) override {
    // The waiter must not see its answer before this returns.
    asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
    // Recording after the pause exposes a peer that wakes its waiter too early:
    // HandsLinesToCallbacksInOrder could then find seven events instead of eight.
    co_await pause.async_wait(asio::use_awaitable);
    record("response " + id_text(response.id), raw);
    co_return response.id == Id(std::int64_t{99}) ? Next::fail : Next::go_on;
  }
  asio::awaitable<Next> on_error(Peer, std::string raw, const ErrorResponse& error) override {
    record("error " + id_text(error.id) + " " + error.message(), raw);
    co_return Next::go_on;
  }
  asio::awaitable<Next> on_notification(Peer, std::string raw, Notification notification) override {
    record("notification " + notification.method, raw);
    // The event is recorded before the throw, so the line counts as delivered even though the
    // callback fails.
    if (notification.method == "throw") throw std::runtime_error("unreadable");
    co_return notification.method == "stop" ? Next::turn_over : Next::go_on;
  }
  asio::awaitable<Next> on_non_json(std::string raw) override {
    record("other", raw);
    co_return Next::go_on;
  }

  std::vector<std::string> events() {
    // Callbacks run on the runtime's executor while the test thread reads, so the list is copied
    // under the lock.
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Joins the summary and the raw line, as in: response 1 | {"id":1,"result":"int id"}. Tests thus
  // check the parsed fields and the untouched text in one comparison.
  void record(std::string what, const std::string& raw) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(what) + " | " + raw);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Owns the test's end of each pipe; the peer's ends go to the PipeWriter and PipeReader. A test
// that needs several peers calls TearDown() before the next start().
class JsonRpcPeerTest : public ::testing::Test {
 protected:
  void start(Options options = {}) {
    // Named from the peer's side: it reads in[0] and writes out[1], while the test writes in[1]
    // and reads out[0].
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // Stored before the checks below, so TearDown() closes both even when opening the reader or
    // writer fails.
    to_peer_ = in[1];
    from_peer_ = out[0];
    const auto ex = test::test_runtime().executor();
    auto writer = PipeWriter::open(ex, out[1]);
    auto reader = PipeReader::open(ex, in[0]);
    ASSERT_TRUE(writer && reader);
    // The same cancel_ goes to the reader here and to the waiters in request(), so one cancel()
    // reaches both.
    auto [peer, ending] = Peer::spawn(ex, std::move(*writer), std::move(*reader), callbacks_, cancel_, options);
    peer_.emplace(std::move(peer));
    ending_.emplace(std::move(ending));
  }
  // Closing the input gives a reader that still runs its end of input, so ending() can complete.
  // Descriptors and ending_ are cleared once used, which lets gtest run this again after a test
  // has called it by hand.
  void TearDown() override {
    close_input();
    if (from_peer_ >= 0) ::close(std::exchange(from_peer_, -1));
    if (ending_) (void)ending();
  }

  // The descriptor is blocking, so text larger than the pipe's buffer waits here until the peer
  // has drained enough of it.
  void feed(std::string_view bytes) const { ASSERT_EQ(::write(to_peer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void close_input() {
    if (to_peer_ >= 0) ::close(std::exchange(to_peer_, -1));
  }
  // One line the peer wrote.
  std::string written_line() const {
    // Reads byte by byte so that nothing of a following line is swallowed. Blocks until a newline
    // or the end of the pipe.
    std::string line;
    char c;
    while (::read(from_peer_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::future<Answer> request(std::int64_t id, std::string method = "m") {
    return peer_test_start(peer_->request(Id(id), std::move(method), std::nullopt, cancel_));
  }
  Ending ending() {
    auto got = peer_test_start(ending_->receive());
    EXPECT_EQ(got.wait_for(10s), std::future_status::ready);
    auto value = got.get();
    EXPECT_TRUE(value);
    // The receiver yields one value; dropping it tells TearDown() that there is nothing left to
    // wait for.
    ending_.reset();
    return value.value_or(Ending{});
  }

  std::shared_ptr<RecordingCallbacks> callbacks_ = std::make_shared<RecordingCallbacks>();
  CancellationToken cancel_;
  std::optional<Peer> peer_;
  std::optional<OneShotReceiver<Ending>> ending_;
  int to_peer_ = -1, from_peer_ = -1;
};

// Runs the same exchange with and without the version member and compares whole lines, so the
// order of the members counts too.
TEST_F(JsonRpcPeerTest, WritesEachDialectsFraming) {
  struct Case {
    Options options;
    std::string request, notification, response;
  };
  for (const auto& c : {Case{{}, R"({"id":1,"method":"initialize","params":{"a":1}})", R"({"method":"initialized"})",
                             R"({"id":"s-1","result":{"decision":"approved"}})"},
                        Case{{.write_version = true}, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":1}})",
                             R"({"jsonrpc":"2.0","method":"initialized"})",
                             R"({"jsonrpc":"2.0","id":"s-1","result":{"decision":"approved"}})"}}) {
    start(c.options);
    // Taking ids sends nothing and does not tie request() to them: the call below passes id 1
    // itself.
    EXPECT_EQ(peer_->next_request_id(), 1);
    EXPECT_EQ(peer_->next_request_id(), 2);
    // Left unanswered while a notification and a response go out, which shows that an open request
    // does not hold up other writes.
    auto pending = peer_test_start(peer_->request(Id(std::int64_t{1}), "initialize", json::Value(Json{{"a", 1}}), cancel_));
    EXPECT_EQ(written_line(), c.request);
    EXPECT_TRUE(peer_test_start(peer_->send_notification("initialized", std::nullopt)).get());
    EXPECT_EQ(written_line(), c.notification);
    EXPECT_TRUE(peer_test_start(peer_->send_response(Id("s-1"), json::Value(Json{{"decision", "approved"}}))).get());
    EXPECT_EQ(written_line(), c.response);
    // Carries no "jsonrpc" member in either round, so write_version does not make the peer demand
    // one from the other side.
    feed(R"({"id":1,"result":{"ok":true}})" "\n");
    auto answer = pending.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get(), (Json{{"ok", true}}));
    TearDown();
    callbacks_ = std::make_shared<RecordingCallbacks>();
  }
}

TEST_F(JsonRpcPeerTest, HandsLinesToCallbacksInOrder) {
  start();
  auto waiting = request(1);
  EXPECT_EQ(written_line(), R"({"id":1,"method":"m"})");
  // 1 << 20 is 1048576 bytes, far above the usual pipe capacity, so the reader has to assemble
  // this line from several reads.
  const std::string long_text(1 << 20, 'x');
  // Blank lines, with or without a carriage return, must leave no event.
  feed("\r\n\n");
  // Both carriage returns before the newline are expected to be gone from the recorded text.
  feed(R"({"method":"codex/event/x","params":{"msg":{}}})" "\r\r\n");
  // The string "1" and the number 1 are different ids: this line is recorded, but the waiter for 1
  // stays waiting.
  feed(R"({"id":"1","result":"string id"})" "\n");
  // Each of the two invalid bytes should come out as one U+FFFD, the bytes EF BF BD in the
  // expected event.
  feed("plain \xff\xfe text\n");
  feed(R"({"id":7,"method":"execCommandApproval","params":{}})" "\n");
  feed(R"({"id":"r","method":"x"})" "\n");
  feed("{\"method\":\"long\",\"params\":\"" + long_text + "\"}\n");
  feed(R"({"id":2,"error":{"code":-1,"message":"nobody waits"}})" "\n");
  feed(R"({"id":1,"result":"int id"})" "\n");
  auto answer = waiting.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get(), "int id");
  // Resolved only once on_response returned: its record is already there.
  const auto events = callbacks_->events();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0], R"(notification codex/event/x | {"method":"codex/event/x","params":{"msg":{}}})");
  EXPECT_EQ(events[1], R"(response "1" | {"id":"1","result":"string id"})");
  EXPECT_EQ(events[2], "other | plain \xEF\xBF\xBD\xEF\xBF\xBD text");
  EXPECT_EQ(events[3], R"(request 7 execCommandApproval | {"id":7,"method":"execCommandApproval","params":{}})");
  EXPECT_EQ(events[4], R"(request "r" x | {"id":"r","method":"x"})");
  EXPECT_EQ(events[5], "notification long | {\"method\":\"long\",\"params\":\"" + long_text + "\"}");
  EXPECT_EQ(events[6], R"(error 2 nobody waits | {"id":2,"error":{"code":-1,"message":"nobody waits"}})");
  EXPECT_EQ(events[7], R"(response 1 | {"id":1,"result":"int id"})");
  feed(R"({"method":"stop"})" "\n");
  EXPECT_EQ(ending().kind, Ending::Kind::turn_over);
}

// A line past the reader's bound is one line that is not JSON, whatever its
// pieces hold: here its tail alone would read as the answer.
TEST_F(JsonRpcPeerTest, ALineOverTheBoundIsOneNonJsonLineAndTheReaderGoesOn) {
  start();
  auto waiting = request(1);
  EXPECT_EQ(written_line(), R"({"id":1,"method":"m"})");
  const std::string forged = R"({"id":1,"result":"forged"})";
  // The filler alone reaches the bound, so the forged answer is exactly what lies beyond it. It
  // uses the waiter's own id; getting "real" proves that the tail was not parsed as a line.
  feed(std::string(kMaxLineBytes, 'x') + forged + "\n");
  feed(R"({"id":1,"result":"real"})" "\n");
  auto answer = waiting.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get(), "real");
  const auto events = callbacks_->events();
  ASSERT_EQ(events.size(), 2u);
  // The recorded line is cut at the bound: 8 characters of prefix plus kMaxLineBytes, with the
  // forged tail dropped.
  EXPECT_EQ(events[0].size(), std::string("other | ").size() + kMaxLineBytes);
  EXPECT_TRUE(events[0].starts_with("other | xxx"));
  EXPECT_EQ(events[1], R"(response 1 | {"id":1,"result":"real"})");
  feed(R"({"method":"stop"})" "\n");
  EXPECT_EQ(ending().kind, Ending::Kind::turn_over);
}

TEST_F(JsonRpcPeerTest, ErrorAnswersAndTheSkillHostsOptions) {
  start({.error_before_result = true, .drop_requests = true});
  auto waiting = request(1);
  EXPECT_EQ(written_line(), R"({"id":1,"method":"m"})");
  // With drop_requests set this must reach no callback; the comparison of the whole event list
  // below proves it.
  feed(R"({"id":5,"method":"asked"})" "\n");
  // Holds both members, so error_before_result decides that it counts as an error and not as a
  // null result.
  feed(R"({"id":1,"result":null,"error":{"code":3,"message":"bad"}})" "\n");
  auto answer = waiting.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, NoAnswer::Kind::error_response);
  EXPECT_EQ(answer.error().error.get().value("message", ""), "bad");
  EXPECT_EQ(callbacks_->events(),
            std::vector<std::string>{R"(error 1 bad | {"id":1,"result":null,"error":{"code":3,"message":"bad"}})"});
}

TEST_F(JsonRpcPeerTest, TheEndOfOutputReleasesEveryWaiterAndLaterRequestsAtOnce) {
  start();
  std::vector<std::future<Answer>> waiting;
  for (std::int64_t id = 1; id <= 3; ++id) {
    waiting.push_back(request(id));
    // Reading the line back makes sure the request is under way before the input closes.
    written_line();
  }
  close_input();
  EXPECT_EQ(ending().kind, Ending::Kind::output_ended);
  for (auto& w : waiting) {
    auto answer = w.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, NoAnswer::Kind::shutdown);
  }
  // Made after the reader has ended, when no answer can arrive; it must fail by itself instead of
  // waiting forever.
  auto late = request(4);
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(late.get().error().kind, NoAnswer::Kind::shutdown);
}

TEST_F(JsonRpcPeerTest, AFailingOrThrowingCallbackStopsTheReaderAndItsWaiterSeesTheShutdown) {
  // Id 99 makes on_response return Next::fail, the other line makes on_notification throw. In the
  // first round the waiter's own answer arrives, yet it sees the shutdown, because the callback
  // did not let the line through.
  for (const std::string line : {R"({"id":99,"result":{}})", R"({"method":"throw"})"}) {
    SCOPED_TRACE(line);
    start();
    auto waiting = request(99);
    written_line();
    feed(line + "\n");
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error().kind, NoAnswer::Kind::shutdown);
    EXPECT_EQ(ending().kind, Ending::Kind::callback_error);
    TearDown();
  }
}

TEST_F(JsonRpcPeerTest, CancellationEndsTheReaderAndTheWait) {
  start();
  auto waiting = request(1);
  written_line();
  cancel_.cancel();
  const auto kind = waiting.get().error().kind;
  // The token stops the reader and the wait at the same time, and either may reach the waiter
  // first.
  EXPECT_TRUE(kind == NoAnswer::Kind::cancelled || kind == NoAnswer::Kind::shutdown);
  EXPECT_EQ(ending().kind, Ending::Kind::cancelled);
}

// Just the pipe the peer writes to loses its reader; its input stays open. The process must not
// die of SIGPIPE here, or the error could not be reported.
TEST_F(JsonRpcPeerTest, AWriteToAGoneReaderFailsWithBrokenPipe) {
  start();
  ::close(std::exchange(from_peer_, -1));
  auto answer = request(1).get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, NoAnswer::Kind::write_failed);
  EXPECT_EQ(answer.error().write.code, std::errc::broken_pipe);
  EXPECT_EQ(peer_->waiting_requests(), 0u);
}

// A request that ends without its answer (its caller's time limit cancels it)
// leaves no entry behind, and a later answer to its id reaches nobody; a
// request answered leaves none either.
TEST_F(JsonRpcPeerTest, ARequestGivenUpOrAnsweredLeavesTheTableOfWaitingRequests) {
  start();
  CancellationToken given_up;
  // Has its own token, so giving up this request leaves the reader and the second request running.
  auto abandoned = peer_test_start(peer_->request(Id(std::int64_t{1}), "slow", std::nullopt, given_up));
  written_line();
  auto answered = request(2);
  written_line();
  EXPECT_EQ(peer_->waiting_requests(), 2u);
  given_up.cancel();
  EXPECT_EQ(abandoned.get().error().kind, NoAnswer::Kind::cancelled);
  EXPECT_EQ(peer_->waiting_requests(), 1u);
  // Lines are handled in order, so once id 2 is answered the late answer to id 1 has already been
  // passed over.
  feed(R"({"id":1,"result":"late"})" "\n" R"({"id":2,"result":"on time"})" "\n");
  EXPECT_EQ(answered.get().value().get(), "on time");
  EXPECT_EQ(peer_->waiting_requests(), 0u);
}

}  // namespace
}  // namespace zq::utils::jsonrpc
