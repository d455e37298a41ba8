// The emitter against a loopback server standing for the hook route.
#include "services/skills/hook_emitter/local_api_hook_emitter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/port_file.h"

namespace zq::services::hook_emitter {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class HookEmitterTest : public ::testing::Test {
 protected:
  ~HookEmitterTest() override {
    for (auto& e : emitters_) test::on_test_runtime(e->shutdown(5s));
  }

  std::shared_ptr<LocalApiHookEmitter> emitter(std::chrono::milliseconds interval = 60s,
                                               std::size_t request_bytes = 1024 * 1024) {
    HookEmitterOptions options{.read_port = [this]() -> std::expected<std::uint16_t, std::error_code> {
                                 if (!port_open_) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
                                 return server_.port();
                               },
                               .interval = interval,
                               .request_bytes = request_bytes};
    emitters_.push_back(LocalApiHookEmitter::create(test::test_runtime().executor(), std::move(options)));
    return emitters_.back();
  }
  static void emit_numbered(LocalApiHookEmitter& e, int from, int to, std::string_view name = "before_tool_call") {
    for (int i = from; i < to; ++i) e.emit(name, Json{{"n", i}}, Json{{"taskId", "t"}});
  }
  // The events of every request answered 2xx, in arrival order.
  std::vector<Json> delivered() const {
    std::vector<Json> out;
    std::lock_guard lock(mutex_);
    for (const auto& body : accepted_)
      for (auto& e : Json::parse(body)) out.push_back(e);
    return out;
  }
  static std::vector<int> numbers(const std::vector<Json>& events) {
    std::vector<int> out;
    for (const auto& e : events) out.push_back(e["event"]["n"]);
    return out;
  }
  test::FakeResponse answer(const test::FakeRequest& r) {
    std::unique_lock lock(mutex_);
    ++requests_;
    if (hold_) released_.wait(lock, [this] { return !hold_; });
    if (refusing_ > 0) {
      --refusing_;
      return {.status = 503, .body = ""};
    }
    accepted_.push_back(r.body);
    return {.status = 202, .body = ""};
  }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;          // guarded by mutex_: answers wait while set
  int refusing_ = 0;           // guarded by mutex_: this many answers are 503
  int requests_ = 0;           // guarded by mutex_
  std::vector<std::string> accepted_;  // guarded by mutex_
  std::atomic<bool> port_open_{true};
  test::FakeHttpServer server_{[this](const test::FakeRequest& r) { return answer(r); }};
  std::vector<std::shared_ptr<LocalApiHookEmitter>> emitters_;
};

TEST_F(HookEmitterTest, TheTwentiethEventFlushesAtOnceAndTheTimerSendsFewer) {
  auto quick = emitter();
  emit_numbered(*quick, 0, 19);
  EXPECT_EQ(quick->waiting(), 19u);  // no timer within the test's life, no trigger yet
  emit_numbered(*quick, 19, 20);
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 20; }, 5s));
  EXPECT_EQ(requests(), 1);

  auto timed = emitter(50ms);
  emit_numbered(*timed, 100, 119);
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 39; }, 5s));
  EXPECT_EQ(requests(), 2);
  auto all = numbers(delivered());
  EXPECT_EQ(all.front(), 0);
  EXPECT_EQ(all.back(), 118);

  const auto request = server_.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/hooks/emit-batch");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(request.body)[0].dump(),
            R"({"hook_name":"before_tool_call","event":{"n":0},"context":{"taskId":"t"}})");
}

TEST_F(HookEmitterTest, FlushSyncSendsAtOnceAndPastAConfiguredProxy) {
  test::ScopedEnv proxy("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port())).c_str());
  test::ScopedEnv lower("http_proxy", ("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port())).c_str());
  auto e = emitter();
  e->emit("agent_end", Json{{"success", true}, {"exitCode", 0}, {"errorType", nullptr}}, Json::object());
  e->flush_sync();
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 1; }, 5s));
  EXPECT_EQ(delivered()[0]["hook_name"], "agent_end");
  EXPECT_EQ(e->waiting(), 0u);
}

TEST_F(HookEmitterTest, WithoutAPortFileEventsWaitUntilItIsWritten) {
  test::TempDir runtime_dir;
  test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_dir.path().c_str());
  auto e = LocalApiHookEmitter::create(test::test_runtime().executor(),
                                       [] {
                                         auto o = default_hook_emitter_options();
                                         o.interval = 20ms;
                                         return o;
                                       }());
  emitters_.push_back(e);
  emit_numbered(*e, 0, 3);
  e->flush_sync();
  ASSERT_TRUE(test::eventually([&] { return e->running_flushes() == 0; }, 5s));
  // The timer keeps trying meanwhile; between its tries all three wait.
  EXPECT_TRUE(test::eventually([&] { return e->waiting() == 3; }, 5s));
  EXPECT_EQ(requests(), 0);

  ASSERT_TRUE(utils::write_port_file("zelqo", server_.port()));
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 3; }, 5s));
  EXPECT_EQ(numbers(delivered()), (std::vector<int>{0, 1, 2}));
}

TEST_F(HookEmitterTest, ARefusedBatchGoesBackBehindTheEventsQueuedWhileItWasOut) {
  {
    std::lock_guard lock(mutex_);
    hold_ = true;
    refusing_ = 1;
  }
  auto e = emitter(20ms);
  emit_numbered(*e, 0, 2);
  e->flush_sync();
  ASSERT_TRUE(test::eventually([&] { return requests() == 1; }, 5s));
  emit_numbered(*e, 2, 4);
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 4; }, 5s));
  EXPECT_EQ(numbers(delivered()), (std::vector<int>{2, 3, 0, 1}));
}

TEST_F(HookEmitterTest, RebufferingKeepsAtMostTheLimitAndDropsTheLaterEvents) {
  port_open_ = false;
  auto e = emitter();
  emit_numbered(*e, 0, 5100);
  ASSERT_TRUE(test::eventually([&] { return e->running_flushes() == 0; }, 10s));
  test::on_test_runtime(e->flush());
  EXPECT_EQ(e->waiting(), LocalApiHookEmitter::kRebufferLimit);
  // emit itself has no limit; the flush it starts puts back only what fits.
  e->emit("late", Json::object(), Json::object());
  ASSERT_TRUE(test::eventually([&] { return e->running_flushes() == 0; }, 5s));
  EXPECT_EQ(e->waiting(), LocalApiHookEmitter::kRebufferLimit);

  port_open_ = true;
  test::on_test_runtime(e->flush());
  const auto all = delivered();
  ASSERT_EQ(all.size(), LocalApiHookEmitter::kRebufferLimit);
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const Json& j) { return j["hook_name"] == "late"; }));
}

// The route refuses bodies past its limit, and a refused batch would come back whole forever.
TEST_F(HookEmitterTest, RequestsStayWithinTheBodyLimitAndAnEventLargerThanItIsDropped) {
  auto e = emitter(60s, 400);
  const std::string bulk(100, 'x');
  for (int i = 0; i < 7; ++i) e->emit("before_tool_call", Json{{"n", i}, {"params", bulk}}, Json::object());
  e->emit("before_tool_call", Json{{"n", 7}, {"params", std::string(500, 'y')}}, Json::object());
  e->emit("before_tool_call", Json{{"n", 8}}, Json::object());
  test::LogCapture log;
  test::on_test_runtime(e->flush());
  EXPECT_EQ(numbers(delivered()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8}));
  EXPECT_GT(requests(), 2);
  for (const auto& r : server_.requests()) EXPECT_LE(r.body.size(), 400u);
  EXPECT_EQ(log.count("hook_emitter dropped a before_tool_call event"), 1) << log.text();
  EXPECT_EQ(e->waiting(), 0u);
}

}  // namespace
}  // namespace zq::services::hook_emitter
