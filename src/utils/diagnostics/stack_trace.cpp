#include "utils/diagnostics/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#ifdef ZQ_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace zq::utils::stack_trace {

namespace {

struct StackWalk {
  std::span<std::uintptr_t> out;
  std::size_t count = 0;
  bool skipping = false;  // until the frame a signal interrupted
  bool own = true;        // the first frame is capture's own
};

_Unwind_Reason_Code stack_walk_step(struct _Unwind_Context* context, void* arg) {
  auto* walk = static_cast<StackWalk*>(arg);
  int before_instruction = 0;
  const auto ip = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before_instruction));
  if (std::exchange(walk->own, false)) return _URC_NO_REASON;
  if (walk->skipping) {
    // The interrupted frame is the one whose address is the faulting
    // instruction itself rather than a return address.
    if (!before_instruction) return _URC_NO_REASON;
    walk->skipping = false;
  }
  if (ip == 0) return _URC_END_OF_STACK;
  if (walk->count == walk->out.size()) return _URC_END_OF_STACK;
  walk->out[walk->count++] = ip;
  return _URC_NO_REASON;
}

std::string stack_demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string stack_hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

std::string stack_build_id(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    const auto* end = at + ph.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
      const auto* name = at + sizeof(ElfW(Nhdr));
      const auto* desc = name + ((note->n_namesz + 3) & ~3U);
      if (desc + note->n_descsz > end) break;
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
        return stack_hex(desc, note->n_descsz);
      at = desc + ((note->n_descsz + 3) & ~3U);
    }
  }
  return {};
}

std::string stack_executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

int stack_collect_module(dl_phdr_info* info, std::size_t, void* arg) {
  auto* modules = static_cast<std::vector<Module>*>(arg);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (low >= high) return 0;
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  // The program itself comes first, without a name.
  if (path.empty() && modules->empty()) path = stack_executable_path();
  if (path.empty()) return 0;
  modules->push_back(Module{std::move(path), low, high - low, stack_build_id(info)});
  return 0;
}

#ifdef ZQ_HAVE_LIBBACKTRACE
void stack_ignore_error(void*, const char*, int) {}

backtrace_state* stack_state() {
  // Made once and kept: the library has no way to free it.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, stack_ignore_error, nullptr);
  return state;
}

int stack_take_line(void* arg, std::uintptr_t, const char* file, int line, const char* function) {
  auto* frame = static_cast<Frame*>(arg);
  // Inlined calls come first: the last report is the function the address is in.
  if (function) frame->function = stack_demangle(function);
  if (file) frame->file = file;
  if (line > 0) frame->line = line;
  return 0;
}

void stack_take_symbol(void* arg, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  auto* frame = static_cast<Frame*>(arg);
  if (symbol && !frame->function) frame->function = stack_demangle(symbol);
}
#endif

}  // namespace

[[gnu::noinline]] std::size_t capture(std::span<std::uintptr_t> out, bool from_signal) {
  StackWalk walk{out, 0, from_signal};
  _Unwind_Backtrace(stack_walk_step, &walk);
  return walk.count;
}

void prepare() {
  std::uintptr_t some[4];
  (void)capture(some);
#ifdef ZQ_HAVE_LIBBACKTRACE
  (void)stack_state();
#endif
}

std::vector<Module> loaded_modules() {
  std::vector<Module> modules;
  dl_iterate_phdr(stack_collect_module, &modules);
  return modules;
}

std::vector<Frame> symbolize(std::span<const std::uintptr_t> addresses) {
  std::vector<Frame> frames;
  frames.reserve(addresses.size());
  for (std::uintptr_t address : addresses) {
    Frame frame;
    frame.address = address;
    // A return address points past its call; the call is the byte before.
    const std::uintptr_t pc = address > 0 ? address - 1 : address;
#ifdef ZQ_HAVE_LIBBACKTRACE
    if (auto* state = stack_state()) {
      backtrace_pcinfo(state, pc, stack_take_line, stack_ignore_error, &frame);
      if (!frame.function) backtrace_syminfo(state, pc, stack_take_symbol, stack_ignore_error, &frame);
    }
#endif
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
      if (info.dli_fname && *info.dli_fname) frame.module = info.dli_fname;
      if (!frame.function && info.dli_sname) frame.function = stack_demangle(info.dli_sname);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string debug_id(const std::string& build_id_hex) {
  if (build_id_hex.size() < 32) return {};
  const std::string b = build_id_hex.substr(0, 32);
  const auto swapped = [&](std::size_t at, std::size_t bytes) {
    std::string out;
    for (std::size_t i = bytes; i-- > 0;) out += b.substr(at + i * 2, 2);
    return out;
  };
  return swapped(0, 4) + "-" + swapped(8, 2) + "-" + swapped(12, 2) + "-" + b.substr(16, 4) + "-" + b.substr(20, 12);
}

}  // namespace zq::utils::stack_trace
