// The backend's start-up: building the deployment on a fresh data directory
// (settings written, 124 migrations, backup started) and on one a previous
// start left, the migrations alone on a fresh database (their share of the
// fresh start), and a whole `zelqo-desktop --headless` from process start to
// the first answer of GET /api/health.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/migrator.h"
#include "local_deployment/local_deployment.h"
#include "utils/process/env.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn below, so the child
// starts with this process's environment as it stands at that moment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zq;

// A directory of its own under the system's temporary directory, removed at the end.
struct BenchDir {
  BenchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string and the
    // final name is read back from the same buffer.
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = tmpl;
    fs::create_directories(path / "home");
    fs::create_directories(path / "data");
  }
  ~BenchDir() {
    // Has to come before the removal: a start can leave background work such as the backup behind,
    // and that work may still use files in this directory. The wait is limited to 30 seconds.
    utils::wait_blocking_idle(std::chrono::seconds(30));
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

utils::Runtime& bench_runtime() {
  static utils::Runtime runtime(2);
  return runtime;
}

// The options keep only a pointer to guards, so the caller owns them and must keep them alive
// throughout the call. The created deployment is held by the local d, so its release on return
// falls within the caller's timed section as well.
void start_deployment(const BenchDir& dir, db::StartupGuards& guards) {
  utils::env::set("HOME", (dir.path / "home").string());
  utils::env::set("ZQ_DATA_DIR", (dir.path / "data").string());
  utils::env::unset("ZQ_SHARED_API_BASE");
  local_deployment::DeploymentOptions o;
  o.data_dir = dir.path / "data";
  o.image_dir = dir.path / "cache/images";
  o.guards = &guards;
  o.executor = bench_runtime().executor();
  auto d = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
  if (!d) throw std::runtime_error(d.error().to_string());
}

void BM_DeploymentNewFreshDataDir(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that reset() can run the destructor while the clock is paused. A plain
    // local would be destroyed at the end of the loop body, after ResumeTiming, and its idle wait
    // and file removal would be measured.
    auto dir = std::make_unique<BenchDir>();
    db::StartupGuards guards;
    state.ResumeTiming();
    start_deployment(*dir, guards);
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeploymentNewFreshDataDir)->Unit(benchmark::kMillisecond);

void BM_DeploymentNewExistingDataDir(benchmark::State& state) {
  BenchDir dir;
  {
    // This untimed start fills the directory. The inner scope destroys its guards before the loop
    // makes new ones.
    db::StartupGuards first;
    start_deployment(dir, first);
  }
  for (auto _ : state) {
    db::StartupGuards guards;
    start_deployment(dir, guards);
  }
}
BENCHMARK(BM_DeploymentNewExistingDataDir)->Unit(benchmark::kMillisecond);

void BM_MigrationsOnAFreshDatabase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<BenchDir>();
    auto opened = db::Pool::open(db::DBService::base_connect_options(dir->path / "data"));
    if (!opened) throw std::runtime_error(opened.error().message());
    auto pool = std::make_unique<db::Pool>(std::move(*opened));
    state.ResumeTiming();
    if (!db::run_migrations(*pool)) throw std::runtime_error("migrations");
    state.PauseTiming();
    // The pool goes before the directory, so the database is closed by the time its files are
    // deleted.
    pool.reset();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MigrationsOnAFreshDatabase)->Unit(benchmark::kMillisecond);

// Makes one attempt and returns false for a refused connection, a failed send or another status,
// so the caller can simply poll. "HTTP/1.1 200" is 12 characters, hence the demand for more than
// 12 bytes. At most 63 bytes go into the zeroed 64-byte buffer, which therefore stays
// null-terminated.
bool health_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    char buf[64] = {};
    ok = ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size()) &&
         ::recv(fd, buf, sizeof buf - 1, 0) > 12 && std::string(buf).starts_with("HTTP/1.1 200");
  }
  ::close(fd);
  return ok;
}

// The port is left at 0 in the zeroed address, which makes bind pick an unused one; getsockname
// then tells which. The socket is closed before returning so that the child can bind the number
// itself.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// `existing`: the data directory a previous start left; else a fresh one.
void time_process_start(benchmark::State& state, bool existing) {
  BenchDir dir;
  // timed_wait changes only the polling interval. In the timed runs the whole call is measured,
  // including the wait for the child to exit after SIGTERM.
  auto run = [&dir](bool timed_wait) {
    const auto port = free_port();
    utils::env::set("HOME", (dir.path / "home").string());
    utils::env::set("ZQ_DATA_DIR", (dir.path / "data").string());
    utils::env::set("PORT", std::to_string(port));
    utils::env::set("HOST", "127.0.0.1");
    std::string program = ZQ_DESKTOP_PATH;
    char* argv[] = {program.data(), const_cast<char*>("--headless"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discarding both outputs keeps the child's log out of the benchmark report, and no pipe can
    // fill up and stall the child.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of -1, so anything other than 0 means failure.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
      throw std::runtime_error("cannot start zelqo-desktop");
    posix_spawn_file_actions_destroy(&actions);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!health_answers(port)) {
      if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("no health answer");
      // The pause limits precision: an answer can be noticed about 2 ms late, plus the time of one
      // probe. The untimed run polls every 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(timed_wait ? 2 : 20));
    }
    ::kill(pid, SIGTERM);
    // Reaping the child ensures it has exited before the next run deletes or reopens the data
    // directory.
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  if (existing) run(false);
  for (auto _ : state) {
    if (!existing) {
      state.PauseTiming();
      // Only data is emptied between fresh runs; home stays as the earlier runs left it.
      fs::remove_all(dir.path / "data");
      fs::create_directories(dir.path / "data");
      state.ResumeTiming();
    }
    run(true);
  }
}

void BM_ProcessStartToHealthFresh(benchmark::State& state) { time_process_start(state, false); }
BENCHMARK(BM_ProcessStartToHealthFresh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessStartToHealthExisting(benchmark::State& state) { time_process_start(state, true); }
BENCHMARK(BM_ProcessStartToHealthExisting)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
