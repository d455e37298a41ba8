#include "executors/logs/default_slash_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/runtime.h"

namespace zq::executors::logs {
namespace {

TEST(DefaultAvailableSlashCommands, OnePatchThatEndsDiscovery) {
  auto patches = utils::block_on([]() -> utils::awaitable<std::vector<std::string>> {
    auto stream = default_available_slash_commands();
    std::vector<std::string> out;
    for (;;) {
      auto op = stream->next();
      auto patch = co_await std::move(op);
      if (!patch) break;
      out.push_back(patch->operations->dump());
    }
    co_return out;
  }());
  EXPECT_EQ(patches, std::vector<std::string>{R"([{"op":"replace","path":"/commands","value":[]},)"
                                              R"({"op":"replace","path":"/discovering","value":false},)"
                                              R"({"op":"replace","path":"/error","value":null}])"});
}

}  // namespace
}  // namespace zq::executors::logs
