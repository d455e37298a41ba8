#include "utils/process/shell.h"

#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include <array>

#include "utils/async/runtime.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/process/shell_words.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::utils {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;
constexpr auto kShellTimeout = 5s;
constexpr std::array kLoginShellCandidates{"/bin/zsh", "/bin/bash", "/bin/sh"};

bool regular_file_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> path_entries(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = list.find(':', start);
    out.emplace_back(list.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool same_path(const fs::path& a, const fs::path& b) {
  return strip_path_prefix(a, b) && strip_path_prefix(b, a);
}

// Runs one login shell and takes the PATH it prints between the markers.
std::optional<std::string> read_path_from(const UnixShell& shell) {
  const std::string marker = "__ZQ_PATH_" + Uuid::new_v4().to_simple_string() + "__";
  SpawnOptions o;
  o.argv.push_back(shell.path.string());
  auto args = path_probe_args(shell, marker);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env_set = {{"TERM", "dumb"}};
  auto run = run_capture(o, {}, std::chrono::duration_cast<std::chrono::milliseconds>(kShellTimeout));
  if (!run) {
    if (run.error() != std::errc::no_such_file_or_directory && run.error() != std::errc::permission_denied)
      spdlog::debug("Failed to retrieve PATH from login shell (shell={}, err={})", shell.path.string(),
                    run.error().message());
    return std::nullopt;
  }
  if (run->timed_out) {
    spdlog::warn("Timed out retrieving PATH from login shell (shell={}, timeout_secs={})",
                 shell.path.string(), kShellTimeout.count());
    return std::nullopt;
  }
  if (!run->status.success()) return std::nullopt;
  const auto begin = run->out.find(marker);
  if (begin == std::string::npos) return std::nullopt;
  const auto value_start = begin + marker.size();
  const auto end = run->out.find(marker, value_start);
  if (end == std::string::npos) return std::nullopt;
  const auto value = trim_whitespace(std::string_view(run->out).substr(value_start, end - value_start));
  if (value.empty() || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> fresh_path_blocking() {
  std::vector<std::string> found;
  const auto current = UnixShell::current_shell();
  if (auto p = read_path_from(current)) found.push_back(std::move(*p));
  for (const char* candidate : kLoginShellCandidates) {
    auto shell = UnixShell::from_path(candidate);
    if (!shell || *shell == current) continue;
    if (auto p = read_path_from(*shell)) found.push_back(std::move(*p));
  }
  if (found.empty()) return std::nullopt;
  std::string merged = found.front();
  for (std::size_t i = 1; i < found.size(); ++i) merged = merge_paths(merged, found[i]);
  return merged;
}

}  // namespace

std::optional<UnixShell> UnixShell::from_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || !regular_file_at(fs::path(path))) return std::nullopt;
  const auto name = fs::path(path).filename().string();
  const Kind kind = name == "zsh" ? Kind::zsh : name == "bash" ? Kind::bash : name == "sh" ? Kind::sh : Kind::other;
  return UnixShell{kind, fs::path(path)};
}

UnixShell UnixShell::current_shell() {
  if (auto shell = env::get("SHELL"); shell && is_valid_utf8(*shell))
    if (auto s = from_path(*shell)) return *s;
  return UnixShell{};
}

std::optional<fs::path> UnixShell::config_file() const {
  if (kind != Kind::zsh && kind != Kind::bash) return std::nullopt;
  auto home = home_dir();
  if (!home) return std::nullopt;
  auto file = *home / (kind == Kind::zsh ? ".zshrc" : ".bashrc");
  if (!regular_file_at(file)) return std::nullopt;
  return file;
}

std::optional<std::string> UnixShell::source_command() const {
  auto file = config_file();
  if (!file) return std::nullopt;
  auto quoted = shell_quote(file->string());
  if (!quoted) return std::nullopt;
  return "source " + *quoted;
}

bool UnixShell::operator==(const UnixShell& other) const {
  return kind == other.kind && same_path(path, other.path);
}

std::pair<std::string, std::string> get_shell_command() {
  return {UnixShell::current_shell().path.string(), "-c"};
}

std::string merge_paths(std::string_view primary, std::string_view secondary) {
  std::vector<std::string> kept;
  auto take = [&](std::string_view list) {
    for (auto& entry : path_entries(list)) {
      if (entry.empty()) continue;
      const bool seen = std::any_of(kept.begin(), kept.end(),
                                    [&](const std::string& k) { return same_path(k, entry); });
      if (!seen) kept.push_back(std::move(entry));
    }
  };
  take(primary);
  take(secondary);
  std::string out;
  for (const auto& k : kept) {
    if (!out.empty()) out += ':';
    out += k;
  }
  return out;
}

std::vector<std::string> path_probe_args(const UnixShell& shell, std::string_view marker) {
  std::vector<std::string> args;
  if (shell.kind == UnixShell::Kind::zsh || shell.kind == UnixShell::Kind::bash) args.push_back("-l");
  args.push_back("-c");
  const std::string print = "printf '%s%s%s' '" + std::string(marker) + "' \"$PATH\" '" + std::string(marker) + "'";
  auto source = shell.source_command();
  args.push_back(source ? *source + "; " + print : print);
  return args;
}

boost::asio::awaitable<std::optional<std::string>> get_fresh_path() {
  // GCC 12 destroys some temporaries of a co_await expression twice, so every
  // awaitable here is held in a local first.
  auto op = run_blocking(fresh_path_blocking);
  co_return co_await std::move(op);
}

namespace {

bool refresh_path_blocking() {
  const std::optional<std::string> fresh = fresh_path_blocking();
  if (!fresh) return false;
  const std::string existing = env::get("PATH").value_or("");
  const std::string merged = merge_paths(existing, *fresh);
  if (merged == existing) return false;
  spdlog::debug("Refreshed PATH (existing={}, refreshed={}, merged={})", existing, *fresh, merged);
  env::set("PATH", merged);
  return true;
}

std::optional<fs::path> which_blocking(std::string_view name) {
  return find_executable(name, env::get("PATH").value_or(""));
}

}  // namespace

boost::asio::awaitable<bool> refresh_path() {
  auto op = run_blocking(refresh_path_blocking);
  co_return co_await std::move(op);
}

boost::asio::awaitable<std::optional<fs::path>> which(std::string name) {
  auto op = run_blocking([name = std::move(name)] { return which_blocking(name); });
  co_return co_await std::move(op);
}

std::optional<fs::path> resolve_executable_path_blocking(std::string_view name) {
  if (trim_whitespace(name).empty()) return std::nullopt;
  if (name.front() == '/' && regular_file_at(name)) return fs::path(name);
  if (auto found = which_blocking(name)) return found;
  if (!refresh_path_blocking()) return std::nullopt;
  return which_blocking(name);
}

boost::asio::awaitable<std::optional<fs::path>> resolve_executable_path(std::string name) {
  auto op = run_blocking([name = std::move(name)] { return resolve_executable_path_blocking(name); });
  co_return co_await std::move(op);
}

}  // namespace zq::utils
