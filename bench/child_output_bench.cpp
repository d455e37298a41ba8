// A child writing 50 MB on standard output and 50 MB on standard error at
// once: bytes per second into its message store (read, decoded, merged,
// pushed), against a plain reader of the same two pipes in the same process
// (poll and 64 KiB reads, nothing done with the bytes) and `cat` of the same
// bytes into /dev/null. The store's time over the plain reader's is the
// figure to report (printed as the "vs_plain_reader" counter), beside the
// page faults of each side in the same run: new memory is most of what the
// store costs beyond the reads, and whether the allocator still had it from
// an earlier run moves the figure.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <expected>
#include <string>
#include <system_error>

#include "executors/child_start.h"
#include "local_deployment/child_output.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"
#include "utils/process/process.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

constexpr std::size_t kPerPipe = 50u << 20;

// 50 MB of text lines, written once per run of the benchmarks.
const fs::path& payload() {
  static const fs::path path = [] {
    const auto p = fs::temp_directory_path() / ("zq-child-output-" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary);
    const std::string line = std::string(79, 'x') + "\n";
    for (std::size_t n = 0; n < kPerPipe; n += line.size()) out << line;
    std::atexit([] { fs::remove(fs::temp_directory_path() / ("zq-child-output-" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

utils::Runtime& runtime() {
  static utils::Runtime r(2);
  return r;
}

// Both sides read pipes an agent's run would have.
std::expected<utils::Child, std::error_code> start_writer(const std::string& file) {
  return utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", "cat \"$0\" & cat \"$0\" >&2; wait", file},
                                          .output_pipe_bytes = executors::kAgentOutputPipeBytes});
}

// Both pipes read to their end with poll(2) and 64 KiB reads.
void read_plainly(int out, int err) {
  static char buffer[64 * 1024];
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !p.revents) continue;
      if (::read(p.fd, buffer, sizeof buffer) <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
}

// The seconds and the process's minor page faults from its start to its end.
class Span {
 public:
  Span() : start_(std::chrono::steady_clock::now()), faults_(minor_faults()) {}
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  long faults() const { return minor_faults() - faults_; }

 private:
  static long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  }
  std::chrono::steady_clock::time_point start_;
  long faults_;
};

// One plain read of the child's output, for the ratio.
struct Measured {
  double seconds = 0;
  long faults = 0;
};
Measured read_plainly_once(const std::string& file) {
  auto child = start_writer(file);
  if (!child) return {};
  const Span span;
  read_plainly(child->take_stdout(), child->take_stderr());
  Measured m{span.seconds(), span.faults()};
  child->wait();
  return m;
}

void BM_ChildOutputIntoStore(benchmark::State& state) {
  const std::string file = payload().string();
  const auto ex = runtime().executor();
  Measured store_total, plain_total;
  for (auto _ : state) {
    auto child = start_writer(file);
    if (!child) state.SkipWithError("cannot start sh");
    const Span span;
    auto store = utils::MsgStore::create();
    // As a run forwards its child's output: on a strand of the runtime.
    const utils::Executor strand = boost::asio::make_strand(ex);
    boost::asio::co_spawn(strand, local_deployment::forward_child_output(*child, store, strand),
                          boost::asio::use_future)
        .get();
    store_total.seconds += span.seconds();
    store_total.faults += span.faults();
    child->wait();
    // The plain reader runs beside each store run, so both see the same load.
    state.PauseTiming();
    const Measured plain = read_plainly_once(file);
    plain_total.seconds += plain.seconds;
    plain_total.faults += plain.faults;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPerPipe));
  if (plain_total.seconds > 0) state.counters["vs_plain_reader"] = store_total.seconds / plain_total.seconds;
  const auto per_run = [](long faults) {
    return benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  };
  state.counters["page_faults"] = per_run(store_total.faults);
  state.counters["plain_page_faults"] = per_run(plain_total.faults);
}
BENCHMARK(BM_ChildOutputIntoStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPipeReader(benchmark::State& state) {
  const std::string file = payload().string();
  for (auto _ : state) {
    auto child = start_writer(file);
    if (!child) state.SkipWithError("cannot start sh");
    read_plainly(child->take_stdout(), child->take_stderr());
    child->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPerPipe));
}
BENCHMARK(BM_PlainPipeReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatIntoDevNull(benchmark::State& state) {
  const std::string file = payload().string();
  for (auto _ : state) {
    auto child = utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", "cat \"$0\" & cat \"$0\" >&2; wait", file},
                                                  .stdout_mode = utils::StdioMode::null,
                                                  .stderr_mode = utils::StdioMode::null});
    if (!child) state.SkipWithError("cannot start sh");
    child->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPerPipe));
}
BENCHMARK(BM_CatIntoDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
