#include "utils/process/wsl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {

TEST(Wsl, DetectedByEitherVariableOrByProcVersion) {
  struct Case {
    const char* distro;
    const char* wslenv;
    std::optional<std::string> proc_version;  // nothing: the file is missing
    bool wsl2;
  };
  const std::vector<Case> cases = {
      {"Ubuntu", nullptr, std::nullopt, true},
      {nullptr, "", std::nullopt, true},  // any valid value counts, even empty
      {nullptr, "\xff", std::nullopt, false},
      {nullptr, nullptr, "Linux version 5.15.90.1-microsoft-standard-WSL2", true},
      {nullptr, nullptr, "Linux version 4.4.0-19041-Microsoft", false},  // WSL1 spells it with a capital
      {nullptr, nullptr, "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)", false},
      {nullptr, nullptr, std::nullopt, false},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    test::ScopedEnv distro("WSL_DISTRO_NAME", c.distro);
    test::ScopedEnv wslenv("WSLENV", c.wslenv);
    if (c.proc_version) std::ofstream(tmp / "version") << *c.proc_version;
    EXPECT_EQ(detect_wsl2(tmp / "version"), c.wsl2) << c.proc_version.value_or("<missing>");
  }
}

TEST(Wsl, AnswerIsKeptForTheProcess) {
  const bool first = is_wsl2();
  test::ScopedEnv wslenv("WSLENV", first ? nullptr : "x");
  test::ScopedEnv distro("WSL_DISTRO_NAME", nullptr);
  EXPECT_EQ(is_wsl2(), first);
}

}  // namespace
}  // namespace zq::utils
