// The usage probes' two ways out: a GET on a provider's API and an outside
// command, each under its own time limit, with the fixed error texts the
// probes report. Blocking; run on the blocking pool. Thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::services::usage_probe {

// The body of a 2xx answer, or "HTTP client error: …", "HTTP request failed:
// …", "API returned status N" or "Failed to parse response: …". The headers
// are never part of a text. Each call uses a connection of its own.
std::expected<std::string, std::string> probe_get(const std::string& url,
                                                  std::vector<std::pair<std::string, std::string>> headers);

// One run of an outside command with its standard output decoded.
struct ProbeCommand {
  enum class Outcome { ran, not_started, timed_out };
  Outcome outcome = Outcome::not_started;
  std::string start_error;  // the system's text when it did not start
  int exit_code = -1;       // -1 when a signal ended it
  std::string out;          // UTF-8, invalid sequences replaced
  std::string err_head;     // the first 200 characters of standard error, likewise decoded
};
// Runs `argv` (argv[0] looked up on PATH unless it holds a "/"); at the limit
// its process group is killed.
ProbeCommand probe_run(std::vector<std::string> argv, std::chrono::milliseconds limit);

}  // namespace zq::services::usage_probe
