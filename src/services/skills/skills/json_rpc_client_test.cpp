/*
 * Drives a real client over two pipes and checks the lines it writes character by character. A
 * test starts a call on the shared runtime, reads the request line to learn its id, writes raw
 * answer bytes and then takes the outcome from the future. Lines must be read in step with the
 * calls, because whatever is left in the pipe is what the next read returns. A derived fixture
 * installs a handler to test the opposite direction, and a last test compares error texts without
 * any pipe.
 */
#include "services/skills/skills/json_rpc_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <stdexcept>

#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

namespace zq::services::skills {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Outcome = std::expected<utils::json::Value, SkillError>;

// The test plays the host on the other ends of the client's two pipes. Waits
// are a hundredth of their nominal limit.
class JsonRpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int in[2], out[2];
    // In each pair index 0 is the read end: the client writes to in[1] and reads out[0], the test
    // keeps in[0] and out[1]. Close-on-exec keeps a child process from inheriting out[1], which
    // would hide the end of the output.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const auto ex = test::test_runtime().executor();
    auto writer = utils::PipeWriter::open(ex, in[1]);
    auto reader = utils::PipeReader::open(ex, out[0]);
    ASSERT_TRUE(writer && reader);
    from_client_ = in[0];
    to_client_ = out[1];
    client_ = JsonRpcClient::start(ex, std::move(*writer), std::move(*reader), SkillHostTiming{.divisor = 100},
                                   handler());
  }
  // A derived fixture overrides this to serve requests. The override takes effect because SetUp
  // runs after the whole object is constructed.
  virtual JsonRpcHandler handler() const { return {}; }
  void TearDown() override {
    // TearDown also runs after SetUp stopped at a failed assertion; the descriptors are then still
    // -1 and the client null, so each step has nothing to do.
    end_output();
    client_.reset();
    if (from_client_ >= 0) ::close(from_client_);
  }

  std::future<Outcome> call(std::string method, Json params = Json::object(), std::uint64_t limit = 90000) {
    return boost::asio::co_spawn(test::test_runtime().executor(),
                                 client_->call(std::move(method), utils::json::Value(std::move(params)), limit),
                                 boost::asio::use_future);
  }
  // Blocks until a newline or the end of the pipe. Reading single bytes leaves the start of a
  // following line in the pipe for the next read.
  std::string request_line() const {
    std::string line;
    char c;
    while (::read(from_client_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Takes a whole line off the pipe, so it can be used once per request and not together with
  // request_line for the same one.
  std::int64_t request_id() const { return Json::parse(request_line())["id"].get<std::int64_t>(); }
  void answer(std::string_view bytes) const {
    ASSERT_EQ(::write(to_client_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // May be called twice: a test can end the output itself, and TearDown then finds -1.
  void end_output() {
    if (to_client_ >= 0) ::close(std::exchange(to_client_, -1));
  }
  // An unexpected success becomes text as well, so a failed comparison shows what was answered. It
  // empties the future and works once for each.
  static std::string failure(std::future<Outcome>& f) {
    auto got = f.get();
    return got ? "answered " + got->get().dump() : got.error().message();
  }

  std::shared_ptr<JsonRpcClient> client_;
  int from_client_ = -1, to_client_ = -1;
};

TEST_F(JsonRpcClientTest, NumbersCallsFromOneAndMatchesAnswersInAnyOrder) {
  auto first = call("tools.list");
  EXPECT_EQ(request_line(), R"({"jsonrpc":"2.0","method":"tools.list","params":{},"id":1})");
  // Started only after the first request line was read; otherwise nothing would fix which of the
  // two coroutines takes id 1.
  auto second = call("ping");
  EXPECT_EQ(request_id(), 2);
  answer(R"({"jsonrpc":"2.0","id":2,"result":"two"})" "\n");
  // Blanks around the object and a CRLF ending must not keep an answer from its call.
  answer(R"(  {"jsonrpc":"2.0","id":1,"result":{"tools":[]}} )" "\r\n");
  EXPECT_EQ(second.get()->get(), "two");
  EXPECT_EQ(first.get()->get(), (Json{{"tools", Json::array()}}));

  struct Case {
    std::string line;
    std::string outcome;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":N,"result":1,"error":{"code":1,"message":"boom"}})", "JSON-RPC error: boom"},
      {R"({"jsonrpc":"2.0","id":N,"error":{"code":-32000,"message":"bad","data":{"x":1}}})", "JSON-RPC error: bad"},
      {R"({"jsonrpc":"2.0","id":N})", "answered null"},
  };
  for (const auto& c : cases) {
    auto pending = call("tools.execute");
    auto line = c.line;
    // The first N in the line stands for the id, which is known only once the request has been
    // read.
    line.replace(line.find('N'), 1, std::to_string(request_id()));
    answer(line + "\n");
    EXPECT_EQ(failure(pending), c.outcome) << c.line;
  }
}

TEST_F(JsonRpcClientTest, UnreadableLinesAreLoggedAndTheirCallsEndByTheLimit) {
  test::LogCapture logs;
  // The limit of 5000 is divided by 100, so this call gives up after about 50 ms.
  auto pending = call("tools.executionStatus", Json{{"executionId", "e"}}, 5000);
  const auto id = std::to_string(request_id());
  answer(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"message":"no code"}})" "\n");
  answer(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":"string id"})" "\n");
  answer("\xff\xfe not text\n\n");
  // The host's own request gets no answer and disturbs nothing.
  answer(R"({"jsonrpc":"2.0","id":77,"method":"host.ask","params":{}})" "\n");
  EXPECT_EQ(failure(pending), "JSON-RPC timeout after 5000ms");
  // The three are the error without a code, the id sent as a string and the bytes that are no
  // text. The empty line and the host's own request add none.
  EXPECT_EQ(logs.count("skill-host: failed to parse JSON-RPC message: "), 3);

  // A late answer is dropped; the next call still gets its own.
  answer(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":"late"})" "\n");
  auto next = call("ping");
  answer(R"({"jsonrpc":"2.0","id":)" + std::to_string(request_id()) + R"(,"result":"pong"})" "\n");
  EXPECT_EQ(next.get()->get(), "pong");
  // Nothing was written back for the host's request.
  auto after = call("ping");
  // The calls before took ids 1 and 2. A line written for the host's request would have been read
  // in place of one of ours and shown 77.
  EXPECT_EQ(request_id(), 3);
  answer(R"({"jsonrpc":"2.0","id":3,"result":1})" "\n");
  EXPECT_TRUE(after.get());
}

TEST_F(JsonRpcClientTest, TheHostsEndFailsEveryCallAtOnceWaitingOrNew) {
  test::LogCapture logs;
  std::vector<std::future<Outcome>> waiting;
  for (int i = 0; i < 3; ++i) {
    // Reading each request line proves the call was sent before the output ends, so these three
    // are waiting calls and the later one is the new call.
    waiting.push_back(call("tools.execute"));
    (void)request_line();
  }
  end_output();
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(2s), std::future_status::ready);  // well before the 900 ms the limit would take
    EXPECT_EQ(failure(w), "skill host process exited unexpectedly");
  }
  auto later = call("tools.execute");
  ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(failure(later), "skill host process exited unexpectedly");
  EXPECT_GE(logs.count("skill-host exited"), 1);
}

// The method name picks the outcome: "fail" throws, "refuse" returns an error object, and other
// names are echoed with their params, which shows what the handler was given.
boost::asio::awaitable<HostRequestAnswer> json_rpc_test_handler(std::string method, utils::json::Value params) {
  if (method == "fail") throw std::runtime_error("broken");
  if (method == "refuse") co_return std::unexpected(utils::json::Value(Json{{"code", 1}, {"message", "no"}}));
  co_return utils::json::Value(Json{{"method", method}, {"params", params.get()}});
}

class JsonRpcClientServingTest : public JsonRpcClientTest {
 protected:
  JsonRpcHandler handler() const override { return json_rpc_test_handler; }
};

TEST_F(JsonRpcClientServingTest, TheHostsRequestsGetTheHandlersAnswersOneEach) {
  // Notifications are served unanswered; ids the protocol has no room for make the line unreadable.
  test::LogCapture logs;
  // One write carries three messages, so the reader also has to split them. Only the last may
  // produce a line: the first has no id and the second has a string for one.
  answer(R"({"jsonrpc":"2.0","method":"note"})" "\n"
         R"({"jsonrpc":"2.0","id":"s","method":"ask"})" "\n"
         R"({"jsonrpc":"2.0","id":1,"method":"ask"})" "\n");
  EXPECT_EQ(request_line(), R"({"jsonrpc":"2.0","result":{"method":"ask","params":{}},"id":1})");
  answer(R"({"jsonrpc":"2.0","id":2,"method":"fail","params":[1]})" "\n");
  EXPECT_EQ(request_line(), R"({"jsonrpc":"2.0","result":"handler panicked","id":2})");
  answer(R"({"jsonrpc":"2.0","id":3,"method":"refuse"})" "\n");
  EXPECT_EQ(request_line(), R"({"jsonrpc":"2.0","error":{"code":1,"message":"no"},"id":3})");
  EXPECT_EQ(logs.count("skill-host: failed to parse JSON-RPC message: "), 1);
  // The client's own calls go on beside them.
  auto pending = call("ping");
  // The two sides number their requests separately: the host has used 1 to 3, and the client's
  // first call still gets 1.
  EXPECT_EQ(request_id(), 1);
  answer(R"({"jsonrpc":"2.0","id":1,"result":"pong"})" "\n");
  EXPECT_EQ(pending.get()->get(), "pong");
}

// Covers kinds the pipe tests do not bring about, such as not_started, serialization, io and
// database.
TEST(SkillErrorTest, Texts) {
  EXPECT_EQ(SkillError::not_started().message(), "skill host not started");
  EXPECT_EQ(SkillError::timeout(90000).message(), "JSON-RPC timeout after 90000ms");
  EXPECT_EQ(SkillError::serialization("x").message(), "serialization error: x");
  EXPECT_EQ(SkillError::io("no stdin").message(), "IO error: no stdin");
  EXPECT_EQ(SkillError::database("locked").message(), "database error: locked");
}

}  // namespace
}  // namespace zq::services::skills
