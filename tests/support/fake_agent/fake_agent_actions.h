// The fake agent's pieces shared by its modes: failing, writing whole lines,
// reading standard input, and the actions every mode plays the same way.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zq::fake_agent {

[[noreturn]] void die(int code, const std::string& why);
// The line and a line feed, unbuffered and whole; exits 141 when the reader went away.
void write_line(int fd, const std::string& text);
std::string read_stdin_line();
std::string read_stdin_rest();
// Every line of standard input without its line feed, the unterminated rest
// last; returns at the end of the input.
void read_stdin_lines(const std::function<void(const std::string&)>& on_line);
// {name: value or null} for the variables named.
nlohmann::ordered_json env_values(const nlohmann::ordered_json& names);

// print (with "text"), print_hex, write_file, run, exit, ignore_sigterm,
// ignore_sigint, grandchild;
// false for any other action.
bool play_shared(const nlohmann::ordered_json& action);

// The Claude Code mode; returns the exit code.
int run_claude_mode(const std::vector<nlohmann::ordered_json>& scenario, const std::vector<std::string>& argv);

// The OpenCode server mode (opencode_mode.cpp); never returns.
[[noreturn]] void run_opencode_mode(const std::vector<nlohmann::ordered_json>& scenario,
                                   const std::vector<std::string>& argv);

// The Codex app-server mode; never returns.
[[noreturn]] void run_codex_mode(const std::vector<nlohmann::ordered_json>& scenario,
                                const std::vector<std::string>& argv);

// The Agent Client Protocol mode; never returns.
[[noreturn]] void run_acp_mode(const std::vector<nlohmann::ordered_json>& scenario,
                              const std::vector<std::string>& argv);

}  // namespace zq::fake_agent
