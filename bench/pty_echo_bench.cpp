// The terminal's echo round trip: write a line and read it back (the
// terminal's own echo and the program's copy of it, with /bin/cat as the
// shell) through a PtyService session, against the same round trip on a
// terminal the benchmark opens itself and reads and writes directly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "services/live/pty/pty_service.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

namespace {

using namespace zq;

constexpr std::string_view kPtyBenchLine = "ping\n";

bool pty_bench_round_trip_done(const std::string& got) {
  const auto first = got.find("ping\r\n");
  return first != std::string::npos && got.find("ping\r\n", first + 1) != std::string::npos;
}

void BM_PtyServiceEchoRoundTrip(benchmark::State& state) {
  utils::env::set("SHELL", "/bin/cat");
  services::pty::PtyService service;
  auto started = utils::block_on(service.create_session(std::filesystem::temp_directory_path(), 80, 24));
  if (!started) {
    state.SkipWithError(started.error().to_string().c_str());
    return;
  }
  for (auto _ : state) {
    if (!service.write(started->session_id, kPtyBenchLine)) throw std::runtime_error("write failed");
    std::string got;
    while (!pty_bench_round_trip_done(got)) {
      auto chunk = started->output.receive_blocking();
      if (!chunk) throw std::runtime_error("the session ended");
      got += *chunk;
    }
  }
  service.close_session(started->session_id);
}
BENCHMARK(BM_PtyServiceEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawPtyEchoRoundTrip(benchmark::State& state) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> name{};
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name.data(), name.size()) != 0)
    throw std::runtime_error("no terminal");
  utils::SpawnOptions options;
  options.argv = {"/bin/cat"};
  options.terminal = std::filesystem::path(name.data());
  auto child = utils::spawn(options);
  if (!child) throw std::runtime_error("spawn failed");
  std::array<char, 4096> buffer;
  for (auto _ : state) {
    if (!utils::write_all(master, kPtyBenchLine)) throw std::runtime_error("write failed");
    std::string got;
    while (!pty_bench_round_trip_done(got)) {
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n <= 0) throw std::runtime_error("the terminal closed");
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::kill(-*child->process_group(), SIGKILL);
  child->wait();
  ::close(master);
}
BENCHMARK(BM_RawPtyEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
