// A program that dies of a fatal signal with crash reporting on, for the
// crash-report tests: `crash_child SIGNAL DSN CRASH_DIR` logs two
// breadcrumbs and a debug line, then crashes with SIGNAL (a real fault for
// SIGSEGV and SIGABRT, raised for the others); `crash_child start DSN
// CRASH_DIR` is the next start, which sends what the crash left and exits
// once the crash directory holds no crash any more (10 s at most).
#include <signal.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "utils/diagnostics/logging.h"
#include "utils/diagnostics/sentry.h"

namespace {

[[gnu::noinline]] void crash_child_fault(const std::string& how) {
  if (how == "SIGSEGV") {
    volatile std::uintptr_t where = 16;
    *reinterpret_cast<volatile int*>(where) = 1;
  }
  if (how == "SIGABRT") std::abort();
  if (how == "SIGBUS") ::raise(SIGBUS);
  if (how == "SIGFPE") ::raise(SIGFPE);
  if (how == "SIGILL") ::raise(SIGILL);
}

bool crash_child_has_crashes(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".crash") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string how = argv[1];
  zq::utils::init_debug_logging(false);
  zq::utils::sentry::init_once(zq::utils::sentry::ReportSource::Backend,
                               zq::utils::sentry::Options{.dsn = argv[2],
                                                          .release = "utils@0.9.0",
                                                          .environment = "production",
                                                          .crash_dir = std::filesystem::path(argv[3])});
  if (how == "start") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (crash_child_has_crashes(argv[3]) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return crash_child_has_crashes(argv[3]) ? 1 : 0;
  }
  spdlog::info("first step");
  spdlog::debug("not a breadcrumb");
  spdlog::warn("second step");
  crash_child_fault(how);
  return 3;
}
