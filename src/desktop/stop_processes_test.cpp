/*
 * Runs stop_running_processes against a host whose kill succeeds, fails or overruns the limit, and
 * checks when it returns and what it logs. Passing no dispatcher leaves the kill as the one task
 * to wait for. The host's `finished` flag is read twice, once when the stop returns and once when
 * the io_context has run dry, which separates a stop that waited from a kill that completed later.
 */
#include "desktop/stop_processes.h"

#include "tests/support/container_host/test_container_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;
using services::container::ContainerError;
using services::container::ContainerResult;

enum class KillBehaviour { Succeeds, Fails, Hangs };

// A host whose kill succeeds, fails, or takes far longer than the limit.
class KillingHost final : public test::TestContainerHost {
 public:
  KillingHost(db::DBService database, std::filesystem::path root, KillBehaviour behaviour)
      : TestContainerHost(std::move(database), std::move(root)), behaviour_(behaviour) {}

  // Set only after the optional delay, so it tells whether the kill had got that far.
  std::atomic<bool> finished{false};

  boost::asio::awaitable<ContainerResult<void>> kill_all_running_processes() override {
    if (behaviour_ == KillBehaviour::Hangs) {
      // One second is ten times the 100 ms limit the test passes, so the timer wins clearly.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1s);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    finished = true;
    if (behaviour_ == KillBehaviour::Fails) co_return std::unexpected(ContainerError::other("group 42 did not stop"));
    co_return ContainerResult<void>{};
  }

 private:
  KillBehaviour behaviour_;
};

TEST(StopRunningProcesses, WaitsForTheKillWithinItsLimitAndLogsFailures) {
  struct StopCase {
    KillBehaviour behaviour;
    bool finished_on_return;
    const char* logged;  // empty: no error logged
  };
  // A failing kill still counts as finished on return, since it reports within the limit; only the
  // hanging one is overtaken.
  const StopCase cases[] = {
      {KillBehaviour::Succeeds, true, ""},
      {KillBehaviour::Fails, true, "group 42 did not stop"},
      {KillBehaviour::Hangs, false, "not stopped within 100 ms"},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    auto database = db::DBService::connect({.data_dir = root.path(), .app_version = "test"});
    ASSERT_TRUE(database);
    auto host = std::make_shared<KillingHost>(std::move(*database), root / "workspaces", c.behaviour);
    test::LogCapture logs;
    boost::asio::io_context io;
    bool finished_on_return = false;
    // The completion handler runs when the stop returns, so it records the flag at that moment and
    // not after the late kill.
    boost::asio::co_spawn(io, stop_running_processes(host, nullptr, 100ms),
                          [&](const std::exception_ptr&) { finished_on_return = host->finished; });
    // Returns once no work is left, which includes a kill that outlived the limit; the checks
    // below therefore see its final state.
    io.run();
    EXPECT_EQ(finished_on_return, c.finished_on_return) << static_cast<int>(c.behaviour);
    // The kill is the service's task, one the runtime's end (here: its running out of work) finished.
    EXPECT_TRUE(host->finished);
    EXPECT_EQ(host->tasks().size(), 0u);
    if (*c.logged) {
      EXPECT_EQ(logs.count(c.logged), 1) << logs.text();
    } else {
      EXPECT_EQ(logs.text().find("running processes"), std::string::npos) << logs.text();
    }
  }
}

}  // namespace
}  // namespace zq::desktop
