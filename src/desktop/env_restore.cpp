/*
 * Runs the login shell once to print its environment and copies the entries into this process,
 * then applies a detected proxy and extends the proxy bypass. The shell step takes all or nothing:
 * a failed start, a timeout or a bad exit status drops the output and at most sets SHELL. The
 * later steps run in either case, and the bypass comes last so that it builds on the NO_PROXY the
 * others left.
 */
#include "desktop/env_restore.h"

#include "utils/net/proxy.h"
#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>

namespace zq::desktop {

namespace {

// These describe the shell that printed them, such as its directory and nesting depth, and would
// be wrong for this process.
constexpr std::string_view kNeverTaken[] = {"PWD", "OLDPWD", "_", "SHLVL"};

// Fills a gap only: a SHELL that is already set stays, even if another shell was run.
void apply_shell_fallback(const std::string& shell) {
  if (!utils::env::get("SHELL")) utils::env::set("SHELL", shell);
}

void restore_from_shell(const EnvRestoreOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const auto shell = options.shell.value_or(login_shell_path());
  utils::SpawnOptions spawn;
  // `-l` makes the shell read its login profile. `env -0` ends entries with a NUL, since values
  // may contain newlines.
  spawn.argv = {shell, "-l", "-c", "env -0"};
  // A profile that reads input gets end of file at once instead of waiting for a terminal.
  spawn.stdin_mode = utils::StdioMode::null;
  spawn.stderr_mode = utils::StdioMode::null;
  // Read while waiting: an environment larger than the pipe would otherwise never end.
  auto result = utils::run_capture(spawn, {}, options.limit);
  if (!result) {
    spdlog::warn("Failed to spawn shell for environment: {}", result.error().message());
    apply_shell_fallback(shell);
    return;
  }
  // Checked before the status: the output may have been cut off in the middle of an entry.
  if (result->timed_out) {
    spdlog::warn("Shell environment restoration timed out after 3s, proceeding with minimal environment");
    apply_shell_fallback(shell);
    return;
  }
  // A shell ended by a signal has no exit code and is logged as "None".
  if (!result->status.success()) {
    spdlog::warn("Failed to get shell environment: exit code {}",
                 result->status.code ? fmt::format("Some({})", *result->status.code) : std::string("None"));
    apply_shell_fallback(shell);
    return;
  }
  // Entries are added or overwritten; variables the shell did not print keep their values.
  for (const auto& [name, value] : parse_env_output(result->out, options.keep)) utils::env::set(name, value);
  spdlog::info("Shell environment restored from {} in {}ms", shell,
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

std::string login_shell_path() {
  if (auto shell = utils::env::get("SHELL")) return *shell;
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup counts as "not there" and gives bash.
  return std::filesystem::exists("/bin/zsh", ec) ? "/bin/zsh" : "/bin/bash";
}

std::vector<std::pair<std::string, std::string>> parse_env_output(std::string_view output,
                                                                  const std::set<std::string, std::less<>>& keep) {
  // The views below point into this decoded copy, so it has to outlive the loop; the entries
  // returned are copies of their own.
  const auto text = utils::utf8_lossy(output);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const auto piece = rest.substr(0, end);
    // A last piece without its closing NUL is still read, and then the loop ends.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto eq = piece.find('=');
    // Splits at the first '=' only: "A=b=c" gives A and "b=c". Pieces without '=' or with an empty
    // name are no variables.
    if (eq == std::string_view::npos || eq == 0) continue;
    const auto name = piece.substr(0, eq);
    if (std::find(std::begin(kNeverTaken), std::end(kNeverTaken), name) != std::end(kNeverTaken)) continue;
    if (keep.contains(name)) continue;
    entries.emplace_back(std::string(name), std::string(piece.substr(eq + 1)));
  }
  return entries;
}

void ensure_local_no_proxy() {
  const auto current = utils::env::get("NO_PROXY");
  // An empty value is treated as unset, which avoids a list starting with a comma.
  if (!current || current->empty()) {
    utils::env::set("NO_PROXY", utils::kDefaultNoProxy);
    utils::env::set("no_proxy", utils::kDefaultNoProxy);
    spdlog::info("Set NO_PROXY={}", utils::kDefaultNoProxy);
    return;
  }
  // Lower case serves the search only; the value written back keeps its spelling.
  const auto lower = utils::ascii_lower(*current);
  if (lower.find("localhost") != std::string::npos && lower.find("127.0.0.1") != std::string::npos) return;
  const auto updated = *current + "," + std::string(utils::kDefaultNoProxy);
  // Programs differ in which spelling they read, so both get the same value.
  utils::env::set("NO_PROXY", updated);
  utils::env::set("no_proxy", updated);
  spdlog::info("Updated NO_PROXY to include localhost: {}", updated);
}

void restore_login_environment(const EnvRestoreOptions& options) {
  restore_from_shell(options);
  if (options.detect_proxy) {
    if (auto proxy = utils::detect_proxy()) {
      // Proxy addresses may carry a user name and password, which must not reach the log.
      spdlog::info("Proxy auto-detected (source={}): HTTP_PROXY={}, HTTPS_PROXY={}", proxy->source,
                   utils::strip_url_userinfo(proxy->http_proxy), utils::strip_url_userinfo(proxy->https_proxy));
      utils::apply_proxy_to_process_env(*proxy);
    } else {
      spdlog::debug("No proxy detected, proceeding without proxy settings");
    }
  }
  ensure_local_no_proxy();
}

}  // namespace zq::desktop
