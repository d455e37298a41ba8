#include "utils/diagnostics/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {

using spdlog::level::level_enum;

// The levels of Zelqo's logger and of a library's logger registered afterwards.
std::pair<level_enum, level_enum> levels_after_init() {
  init_logging();
  const auto library = spdlog::create<spdlog::sinks::null_sink_mt>("somelib");
  std::pair<level_enum, level_enum> levels{spdlog::default_logger()->level(), library->level()};
  spdlog::drop("somelib");
  return levels;
}

TEST(Logging, OwnCodeAtDebugOthersAtInfoUnlessZqLogNamesALevel) {
  struct Case {
    const char* zq_log;
    level_enum own, others;
  };
  const std::vector<Case> cases = {
      {nullptr, level_enum::debug, level_enum::info},
      {"warn", level_enum::warn, level_enum::warn},
      {"TRACE", level_enum::trace, level_enum::trace},
      {"error", level_enum::err, level_enum::err},
      {"off", level_enum::off, level_enum::off},
      {"loud", level_enum::debug, level_enum::info},
      {"", level_enum::debug, level_enum::info},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("ZQ_LOG", c.zq_log);
    testing::internal::CaptureStderr();
    const auto [own, others] = levels_after_init();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string name = c.zq_log ? c.zq_log : "<unset>";
    EXPECT_EQ(own, c.own) << name;
    EXPECT_EQ(others, c.others) << name;
    EXPECT_EQ(spdlog::default_logger()->name(), "zelqo");
    const bool invalid = c.zq_log && c.own == level_enum::debug;
    EXPECT_EQ(err.find("Ignoring ZQ_LOG=") != std::string::npos, invalid) << name << ": " << err;
  }
  test::ScopedEnv env("ZQ_LOG", nullptr);
  init_logging();
}

}  // namespace
}  // namespace zq::utils
