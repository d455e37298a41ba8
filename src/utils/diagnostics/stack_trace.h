// Stack traces for crash reports: the return addresses of the calling
// thread (captured without allocating, so a signal handler may do it), the
// code modules loaded in the process with their build ids, and frames
// symbolized from the build's debug information where it has any (GCC's
// backtrace library; without it, the dynamic symbol table). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq::utils::stack_trace {

// Innermost first, from the caller of `capture`. With `from_signal`, the
// frames of the signal handler and the kernel's trampoline are left out too,
// so the first is the interrupted one.
// Async-signal-safe once `prepare` ran.
std::size_t capture(std::span<std::uintptr_t> out, bool from_signal = false);

// Loads what the first capture and symbolization would load lazily.
void prepare();

struct Module {
  std::string path;
  std::uintptr_t base = 0;  // address of its first loaded byte
  std::uintptr_t size = 0;
  std::string build_id;     // lower-case hex; empty when it has none
};
std::vector<Module> loaded_modules();

struct Frame {
  std::uintptr_t address = 0;  // as captured
  std::optional<std::string> function;
  std::optional<std::string> file;
  std::optional<int> line;
  std::optional<std::string> module;  // the path of the module holding it
};
// Each address of this process, symbolized.
std::vector<Frame> symbolize(std::span<const std::uintptr_t> addresses);

// Sentry's debug id of an ELF build id: its first 16 bytes as a GUID (the
// first three fields byte-swapped), hyphenated; empty when it is shorter.
std::string debug_id(const std::string& build_id_hex);

}  // namespace zq::utils::stack_trace
