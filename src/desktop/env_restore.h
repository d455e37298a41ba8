// Restoring the login shell's environment at start-up, then the detected
// proxy and the local proxy bypass, into the process environment (through
// utils/process/env.h's lock), so that every child started afterwards sees them.
// Runs once on a thread of its own; nobody waits for it.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::desktop {

struct EnvRestoreOptions {
  std::optional<std::string> shell;  // else the login shell: SHELL, /bin/zsh or /bin/bash
  std::chrono::milliseconds limit{3000};
  // Names set by the start-up itself, which the server and its children must
  // see as set there.
  std::set<std::string, std::less<>> keep{};
  bool detect_proxy = true;
};

// SHELL when set, else "/bin/zsh" when it exists, else "/bin/bash".
std::string login_shell_path();

// The NAME=VALUE entries of `env -0` output, decoded lossily, without the
// names never taken (PWD, OLDPWD, _, SHLVL) and those of `keep`.
std::vector<std::pair<std::string, std::string>> parse_env_output(std::string_view output,
                                                                  const std::set<std::string, std::less<>>& keep);

// Makes NO_PROXY and no_proxy name localhost, 127.0.0.1 and ::1.
void ensure_local_no_proxy();

void restore_login_environment(const EnvRestoreOptions& options);

}  // namespace zq::desktop
