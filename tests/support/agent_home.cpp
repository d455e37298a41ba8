/*
 * Sets up a temporary home and tools directory, points the environment at them, and places files
 * with a fixed modification time.
 */
#include "tests/support/agent_home.h"

#include <chrono>
#include <fstream>

namespace zq::test {

namespace fs = std::filesystem;

AgentHome::AgentHome()
    : home_env_("HOME", home_.path().c_str()),
      path_env_("PATH", (tools_ / "bin").c_str()),
      shell_env_("SHELL", (tools_ / "zsh").c_str()) {
  fs::create_directories(tools_ / "bin");
  // Runs its third argument as the command, so callers must pass two arguments before it.
  std::ofstream(tools_ / "zsh") << "#!/bin/sh\nexec /bin/sh -c \"$3\"\n";
  fs::permissions(tools_ / "zsh", fs::perms::owner_all);
}

void AgentHome::add(const fs::path& relative, std::int64_t mtime, std::string_view content) {
  const fs::path path = home_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  const std::chrono::sys_seconds time{std::chrono::seconds(mtime)};
  // The temporary stream is closed by now, so no late write moves this time.
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
}

}  // namespace zq::test
