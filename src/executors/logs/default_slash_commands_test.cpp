/*
 * Drains the default stream into text and compares it with the one patch expected, both directly
 * and through two agents.
 */
#include "executors/logs/default_slash_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "executors/coding_agent.h"
#include "utils/async/runtime.h"

namespace zq::executors::logs {
namespace {

std::vector<std::string> dumps(utils::BoxedStream<JsonPatch> stream) {
  // The stream is a parameter rather than a capture, so the coroutine's own frame holds it while
  // suspended.
  return utils::block_on([](utils::BoxedStream<JsonPatch> stream) -> utils::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    for (;;) {
      auto op = stream->next();
      auto patch = co_await std::move(op);
      if (!patch) break;
      out.push_back(patch->operations->dump());
    }
    co_return out;
  }(std::move(stream)));
}

// One element means exactly one patch, and comparing dumps fixes the order of the operations too.
const std::vector<std::string> kNoCommands{R"([{"op":"replace","path":"/commands","value":[]},)"
                                           R"({"op":"replace","path":"/discovering","value":false},)"
                                           R"({"op":"replace","path":"/error","value":null}])"};

TEST(DefaultAvailableSlashCommands, OnePatchThatEndsDiscovery) {
  EXPECT_EQ(dumps(default_available_slash_commands()), kNoCommands);
}

TEST(DefaultAvailableSlashCommands, AgentsThatDiscoverNothingPublishIt) {
  for (const CodingAgent& agent : {CodingAgent(agents::amp::Amp{}), CodingAgent(agents::droid::Droid{})}) {
    auto stream = utils::block_on(agent.available_slash_commands("/tmp"));
    // Stop here on failure, as the result is dereferenced next.
    ASSERT_TRUE(stream) << to_string(agent);
    EXPECT_EQ(dumps(std::move(*stream)), kNoCommands) << to_string(agent);
  }
}

}  // namespace
}  // namespace zq::executors::logs
