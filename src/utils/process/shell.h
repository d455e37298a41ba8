// The user's shells and executable lookup: finding a program by name on PATH,
// refreshing PATH from the login shells when that fails, and the shell that
// runs script texts. PATH is read and rewritten only through utils/process/env.h, so
// every function here is safe to call from any thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::utils {

struct UnixShell {
  enum class Kind { zsh, bash, sh, other };
  Kind kind = Kind::sh;
  std::filesystem::path path = "/bin/sh";

  // An absolute path to an existing regular file (links followed), else nothing.
  static std::optional<UnixShell> from_path(std::string_view path);
  // $SHELL when from_path accepts it, else sh at "/bin/sh".
  static UnixShell current_shell();

  // ~/.zshrc or ~/.bashrc when it exists; nothing for other shells.
  std::optional<std::filesystem::path> config_file() const;
  // "source <quoted config file>", when there is one.
  std::optional<std::string> source_command() const;

  // Same kind, and paths equal component by component.
  bool operator==(const UnixShell& other) const;
};

// The current shell's program and the flag after which a script text follows.
std::pair<std::string, std::string> get_shell_command();

// Entries of `primary` then `secondary`, empty and repeated entries dropped.
std::string merge_paths(std::string_view primary, std::string_view secondary);

// The arguments after the program that print the shell's PATH between
// `marker` and its end form, so that what start-up files print is left out.
std::vector<std::string> path_probe_args(const UnixShell& shell, std::string_view marker);

boost::asio::awaitable<std::optional<std::string>> get_fresh_path();
boost::asio::awaitable<bool> refresh_path();
boost::asio::awaitable<std::optional<std::filesystem::path>> which(std::string name);
// Looks the name up on PATH, refreshing PATH from the login shells once when
// the first search misses.
boost::asio::awaitable<std::optional<std::filesystem::path>> resolve_executable_path(std::string name);
// The same on the calling thread, for callers that may themselves run on the
// blocking pool: waiting there for a pool job can wait for ever.
std::optional<std::filesystem::path> resolve_executable_path_blocking(std::string_view name);

}  // namespace zq::utils
