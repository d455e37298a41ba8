#include "utils/diagnostics/fatal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <sstream>

#include "utils/fs/fd_io.h"
#include "utils/process/signal_text.h"

namespace zq::utils::fatal_signals {

namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::string_view kCrashFileHeader = "zelqo-crash 1\n";
constexpr std::size_t kCrashFrames = 128;
// A stack overflow leaves no room on the thread's own stack for the handler.
constexpr std::size_t kCrashAltStackBytes = 64 * 1024;

// Made by install, read-only afterwards: the handler only reads them.
std::string crash_part_path;   // written first
std::string crash_final_path;  // renamed to when complete
std::string crash_fixed_text;  // the "source" line
std::string crash_modules_text;
std::atomic<bool> crash_entered{false};
alignas(16) char crash_alt_stack[kCrashAltStackBytes];

void crash_write_file(int signal) {
  const int fd = ::open(crash_part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::uintptr_t frames[kCrashFrames];
  const std::size_t count = stack_trace::capture(frames, true);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  {
    SignalText text(fd);
    text.add(kCrashFileHeader).add("signal ").add_decimal(signal).add("\n");
    text.add("time ").add_decimal(now.tv_sec).add("\n").add(crash_fixed_text);
    for (std::size_t i = 0; i < count; ++i) text.add("frame ").add_hex(frames[i]).add("\n");
  }
  sentry::write_breadcrumbs(fd);
  {
    SignalText text(fd);
    text.add(crash_modules_text).add("end\n");
  }
  ::close(fd);
  ::rename(crash_part_path.c_str(), crash_final_path.c_str());
}

void crash_on_signal(int signal, siginfo_t*, void*) {
  if (!crash_entered.exchange(true)) crash_write_file(signal);
  // Dies of the signal as if nothing had caught it: a fault happens again
  // on return, anything else is delivered once the handler is left.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  ::raise(signal);
}

std::string crash_modules_lines() {
  std::string out;
  for (const auto& m : stack_trace::loaded_modules()) {
    std::ostringstream line;
    line << "module 0x" << std::hex << m.base << " 0x" << m.size << std::dec << " "
         << (m.build_id.empty() ? "-" : m.build_id) << " " << m.path << "\n";
    out += line.str();
  }
  return out;
}

std::optional<std::uint64_t> crash_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits off the first word of `rest`.
std::string_view crash_word(std::string_view& rest) {
  const auto space = rest.find(' ');
  const auto word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}

std::optional<Crash> crash_parse(std::string_view text) {
  if (!text.starts_with(kCrashFileHeader)) return std::nullopt;
  text.remove_prefix(kCrashFileHeader.size());
  Crash crash;
  bool ended = false;
  while (!text.empty() && !ended) {
    const auto eol = text.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    const auto key = crash_word(rest);
    if (key == "end") {
      ended = true;
    } else if (key == "signal" || key == "time") {
      const auto n = crash_number(rest);
      if (!n) return std::nullopt;
      if (key == "signal") crash.signal = static_cast<int>(*n);
      else crash.unix_seconds = static_cast<std::int64_t>(*n);
    } else if (key == "source") {
      crash.source = std::string(rest);
    } else if (key == "frame") {
      const auto n = crash_number(rest);
      if (!n) return std::nullopt;
      crash.addresses.push_back(static_cast<std::uintptr_t>(*n));
    } else if (key == "crumb") {
      const auto ms = crash_number(crash_word(rest));
      const auto level = crash_number(crash_word(rest));
      const auto length = crash_number(rest);
      if (!ms || !level || !length || *level > 3 || *length > text.size() || text.size() < *length + 1) return std::nullopt;
      crash.breadcrumbs.push_back(sentry::Breadcrumb{static_cast<std::int64_t>(*ms),
                                                     static_cast<sentry::BreadcrumbLevel>(*level),
                                                     std::string(text.substr(0, *length))});
      text.remove_prefix(*length + 1);
    } else if (key == "module") {
      const auto base = crash_number(crash_word(rest));
      const auto size = crash_number(crash_word(rest));
      const auto build_id = crash_word(rest);
      if (!base || !size || rest.empty()) return std::nullopt;
      crash.modules.push_back(stack_trace::Module{std::string(rest), static_cast<std::uintptr_t>(*base),
                                                  static_cast<std::uintptr_t>(*size),
                                                  build_id == "-" ? std::string() : std::string(build_id)});
    }
  }
  if (!ended || crash.signal == 0) return std::nullopt;
  return crash;
}

}  // namespace

bool install(const std::filesystem::path& crash_dir, const std::string& source) {
  std::error_code ec;
  std::filesystem::create_directories(crash_dir, ec);
  if (ec || !std::filesystem::is_directory(crash_dir)) return false;
  ::chmod(crash_dir.c_str(), 0700);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string stem = "crash-" + std::to_string(now.tv_sec) + "-" + std::to_string(::getpid());
  crash_part_path = (crash_dir / (stem + ".part")).string();
  crash_final_path = (crash_dir / (stem + ".crash")).string();
  crash_fixed_text = "source " + source + "\n";
  crash_modules_text = crash_modules_lines();
  stack_trace::prepare();

  stack_t alt{};
  alt.ss_sp = crash_alt_stack;
  alt.ss_size = sizeof(crash_alt_stack);
  ::sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = crash_on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  return true;
}

std::vector<Crash> read_crashes(const std::filesystem::path& crash_dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(crash_dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (entry.path().extension() == ".crash") files.push_back(entry.path());
    // A run that died while writing its crash left this half.
    else if (entry.path().extension() == ".part" && entry.path().string() != crash_part_path)
      std::filesystem::remove(entry.path(), ec);
  }
  std::sort(files.begin(), files.end());
  std::vector<Crash> crashes;
  for (const auto& file : files) {
    auto text = read_file(file);
    auto crash = text ? crash_parse(*text) : std::nullopt;
    if (!crash) {
      std::filesystem::remove(file, ec);
      continue;
    }
    crash->file = file;
    crashes.push_back(std::move(*crash));
  }
  return crashes;
}

}  // namespace zq::utils::fatal_signals
