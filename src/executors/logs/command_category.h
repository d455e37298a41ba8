// What a shell command an agent ran does (reads, searches, edits, fetches or
// something else), judged from its text after taking off "sh -c"-style
// wrappers. Pure functions; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <string_view>

namespace zq::executors::logs {

// JSON: the name as a string; a record that lacks the field reads `other`.
enum class CommandCategory { read, search, edit, fetch, other };
BOOST_DESCRIBE_ENUM(CommandCategory, read, search, edit, fetch, other)

// The innermost command inside any number of nested "sh", "zsh" or "bash"
// wrappers with a command flag; the argument itself when it is not wrapped.
// Always a part of the argument.
std::string_view unwrap_shell_command(std::string_view command);

// The category of a command as the agent reported it (trimmed and unwrapped
// here).
CommandCategory from_command(std::string_view command);

}  // namespace zq::executors::logs
