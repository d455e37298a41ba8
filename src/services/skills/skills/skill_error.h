// The error of every skill-host operation, with fixed display texts that
// reach HTTP clients as messages, and the waits of the skill host, which
// tests shorten while the texts keep their nominal limits. Plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zq::services::skills {

struct SkillError {
  enum class Kind { NotStarted, ProcessExited, Rpc, Timeout, Serialization, Io, Database };
  Kind kind = Kind::NotStarted;
  std::string detail;            // Rpc: the host's message; Serialization, Io, Database: the cause
  std::uint64_t timeout_ms = 0;  // Timeout: the nominal limit
  int code = 0;                  // Rpc: the host's error code

  // The host's codes for a request naming what is not there (a tool, an
  // execution, a skill's database) and for parameters it cannot use.
  static constexpr int kNotFoundCode = -32004;
  static constexpr int kInvalidParamsCode = -32602;

  static SkillError not_started() { return {Kind::NotStarted, {}, 0, 0}; }
  static SkillError process_exited() { return {Kind::ProcessExited, {}, 0, 0}; }
  static SkillError rpc(std::string message, int code = 0) { return {Kind::Rpc, std::move(message), 0, code}; }
  static SkillError timeout(std::uint64_t ms) { return {Kind::Timeout, {}, ms, 0}; }
  static SkillError serialization(std::string cause) { return {Kind::Serialization, std::move(cause), 0, 0}; }
  static SkillError io(std::string cause) { return {Kind::Io, std::move(cause), 0, 0}; }
  static SkillError database(std::string cause) { return {Kind::Database, std::move(cause), 0, 0}; }

  // "skill host not started", "JSON-RPC timeout after 5000ms", ...
  std::string message() const;
};

// How long a nominal limit really waits: the limit divided by `divisor`
// (1 in the application; tests pass more).
struct SkillHostTiming {
  std::uint64_t divisor = 1;
  std::chrono::milliseconds wait(std::uint64_t nominal_ms) const {
    return std::chrono::milliseconds(nominal_ms / (divisor == 0 ? 1 : divisor));
  }
};

}  // namespace zq::services::skills
