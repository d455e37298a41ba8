// An empty home directory for the coding agents' installation checks: HOME,
// an empty PATH directory and a login shell that adds nothing to it, and no
// CODEX_HOME or XDG directories. `add` places an agent's file with a chosen
// modification time. One per test; not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace zq::test {

class AgentHome {
 public:
  AgentHome();

  const std::filesystem::path& path() const { return home_.path(); }
  // Writes `relative` under the home, modified at `mtime` seconds since the epoch.
  void add(const std::filesystem::path& relative, std::int64_t mtime = 1700000000, std::string_view content = "{}");

 private:
  TempDir home_, tools_;
  ScopedEnv home_env_, path_env_, shell_env_;
  ScopedEnv codex_env_{"CODEX_HOME", nullptr}, config_env_{"XDG_CONFIG_HOME", nullptr},
      data_env_{"XDG_DATA_HOME", nullptr}, state_env_{"XDG_STATE_HOME", nullptr};
};

}  // namespace zq::test
