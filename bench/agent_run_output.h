// What the agent protocol benchmarks share: starting an agent's run and
// reading its output into a message store as the orchestration reads it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/this_coro.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <memory>
#include <optional>

#include "executors/coding_agent.h"
#include "utils/async/msg_store.h"
#include "utils/process/pipe_reader.h"
#include "utils/text/text.h"

namespace zq::bench {

#ifdef ZQ_FAKE_AGENT_PATH
// The fake agent of the tests as the command, playing `scenario`.
inline executors::CmdOverrides fake_agent_overrides(const std::filesystem::path& scenario) {
  executors::CmdOverrides cmd;
  cmd.base_command_override = std::string("'") + ZQ_FAKE_AGENT_PATH + "'";
  cmd.env = std::map<std::string, std::string>{{"FAKE_AGENT_SCENARIO", scenario.string()}};
  return cmd;
}
#endif

inline boost::asio::awaitable<std::optional<std::expected<executors::SpawnedChild, executors::ExecutorError>>>
spawn_agent_run(const executors::CodingAgent& agent, const std::filesystem::path& dir,
                const executors::ExecutionEnv& env) {
  auto spawning = agent.spawn(dir, "Go.", env);
  co_return co_await std::move(spawning);
}

// A run of `agent` started on `runtime`, prompted "Go.".
inline std::expected<executors::SpawnedChild, executors::ExecutorError> start_agent_run(
    utils::Runtime& runtime, const executors::CodingAgent& agent, const std::filesystem::path& dir,
    const executors::ExecutionEnv& env) {
  return *boost::asio::co_spawn(runtime.executor(), spawn_agent_run(agent, dir, env), boost::asio::use_future).get();
}

// Until the output ends; then the store is finished.
inline boost::asio::awaitable<void> read_run_output(int fd, std::shared_ptr<utils::MsgStore> store) {
  auto reader = utils::PipeReader::open(co_await boost::asio::this_coro::executor, fd);
  utils::Utf8ChunkDecoder decoder;
  std::string chunk;
  while (reader) {
    chunk.clear();
    auto reading = reader->read_some(chunk, 65536);
    auto more = co_await std::move(reading);
    if (!more || !*more) break;
    store->push(utils::LogMsg::stdout_text(decoder.decode(chunk)));
  }
  store->push(utils::LogMsg::finished());
}
inline void read_run_output(utils::Runtime& runtime, int fd, std::shared_ptr<utils::MsgStore> store) {
  boost::asio::co_spawn(runtime.executor(), read_run_output(fd, std::move(store)), boost::asio::use_future).get();
}

}  // namespace zq::bench
