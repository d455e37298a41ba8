// The normalized-logs WebSocket of a running process with 1 and 16 clients
// over loopback, against the same number of readers of the same message
// store in process (the stream the socket forwards, each message turned into
// its frame text). Two measures each: frames per second while bursts of
// 1,000 conversation patches are pushed, and the p99 time from one push to
// its receipt by every reader. The socket clients are minimal blocking
// WebSocket readers of their own, one thread each. Given two cores or more
// (taskset), the server's side (the store, its pusher and the server's
// threads) runs on the first and the readers on the second, so that a hand-off
// crosses the same cores on both sides and the scheduler moves nothing
// between runs. The p99 leaves out the first messages, which pay for the
// connection's first steps; take the median of several repetitions.
// The socket runs measure their reference in the same run, turn about with
// it a few rounds at a time so that both meet the same load on the machine:
// the burst the in-process readers' (`vs_in_process`, the ratio of frames
// per second), one push at a time the plain sockets' (`p99_vs_plain`, the
// ratio of the p99s). The times reported are the measured side's alone.
// Also the memory that raw-log clients which never read add to a large run,
// live or finished.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "bench_api.h"
#include "executors/logs/patch.h"
#include "loopback_socket.h"
#include "services/attempts/container/msg_stores.h"
#include "utils/async/msg_store.h"
#include "utils/crypto/api_token.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using Clock = std::chrono::steady_clock;

constexpr int kBurst = 1000;
constexpr int kBurstRounds = 50;
constexpr int kSingleRounds = 10000;
constexpr int kBurstTurn = 5, kSingleTurn = 100;  // rounds a side runs before the other takes its turn
constexpr std::size_t kSingleWarmUp = 500;  // left out of the p99

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The two cores the sides run on; none when the process may use only one.
struct BenchSides {
  int server = -1, readers = -1;
};
const BenchSides& bench_sides() {
  static const BenchSides sides = [] {
    BenchSides s;
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return s;
    for (int cpu = 0; cpu < CPU_SETSIZE && s.readers < 0; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) (s.server < 0 ? s.server : s.readers) = cpu;
    if (s.readers < 0) s.server = -1;
    return s;
  }();
  return sides;
}
// Threads inherit it: those the calling thread starts next run there too.
void pin_this_thread(int cpu) {
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
}

// Pins the calling thread to the server's core while it lives.
class OnServerSide {
 public:
  OnServerSide() {
    ::pthread_getaffinity_np(::pthread_self(), sizeof before_, &before_);
    pin_this_thread(bench_sides().server);
  }
  ~OnServerSide() { ::pthread_setaffinity_np(::pthread_self(), sizeof before_, &before_); }
  OnServerSide(const OnServerSide&) = delete;
  OnServerSide& operator=(const OnServerSide&) = delete;

 private:
  cpu_set_t before_{};
};

struct TempRoot {
  fs::path path;
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "zq-normalized-ws-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads the server's frames of one upgraded connection: text payloads, with
// pings and other control frames skipped.
class RawWsClient {
 public:
  RawWsClient(std::uint16_t port, const std::string& target) : fd_(bench::connect_loopback(port)) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: " + utils::bearer(utils::api_token()) + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send");
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) throw std::runtime_error("no upgrade answer");
    if (!buffer_.starts_with("HTTP/1.1 101")) throw std::runtime_error("upgrade refused: " + buffer_.substr(0, 40));
    pos_ = end + 4;
  }
  // Over a connection with no handshake to make.
  explicit RawWsClient(int fd) : fd_(fd) {}
  RawWsClient(const RawWsClient&) = delete;
  RawWsClient& operator=(const RawWsClient&) = delete;
  ~RawWsClient() { ::close(fd_); }

  // The next text frame's payload; nothing once the connection ended.
  std::optional<std::string> next_text() {
    for (;;) {
      if (!need(2)) return std::nullopt;
      const auto head = static_cast<unsigned char>(buffer_[pos_]);
      std::uint64_t length = static_cast<unsigned char>(buffer_[pos_ + 1]) & 0x7f;
      std::size_t header = 2;
      if (length >= 126) {
        const std::size_t bytes = length == 126 ? 2 : 8;
        if (!need(2 + bytes)) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[pos_ + 2 + i]);
        header += bytes;
      }
      if (!need(header + length)) return std::nullopt;
      const std::size_t start = pos_ + header;
      pos_ = start + length;
      const int opcode = head & 0x0f;
      if (opcode == 0x8) return std::nullopt;
      if (opcode == 0x1) return buffer_.substr(start, length);
    }
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool need(std::size_t bytes) {
    if (pos_ > 0 && buffer_.size() - pos_ < bytes) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    while (buffer_.size() - pos_ < bytes)
      if (!fill()) return false;
    return true;
  }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

// A coding-agent process of a new session, in `status`.
utils::Uuid new_process(const bench::BenchApi& api, const fs::path& root, const std::string& status) {
  const auto project = utils::Uuid::new_v4(), task = utils::Uuid::new_v4(), workspace = utils::Uuid::new_v4(),
             session = utils::Uuid::new_v4(), id = utils::Uuid::new_v4();
  api.exec("INSERT INTO projects (id, name) VALUES (?, 'bench')", project);
  api.exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench')", task, project);
  api.exec("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", workspace, task,
           (root / "ws").string());
  api.exec("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", session, workspace);
  api.exec("INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'codingagent', ?)", id,
           session, status);
  return id;
}

// A running coding-agent process whose live store the API serves.
struct LiveRun {
  LiveRun(bench::BenchApi& api, const fs::path& root) : id(new_process(api, root, "running")) {
    api.deployment().local_container()->msg_stores()->insert(id, store);
  }
  utils::Uuid id;
  std::shared_ptr<utils::MsgStore> store = utils::MsgStore::create();
};

// The API of a deployment of its own.
struct LiveApi {
  TempRoot root;
  bench::BenchApi api{root.path};
};

// One running process on a deployment of its own.
struct LiveProcess : LiveApi {
  LiveRun run{api, root.path};
};

// Receipt times of every message by every reader, and how many arrived.
// Only the receipt the pusher waits for wakes it: a wake-up per receipt
// would have it contend with the server's threads for their core.
struct Receipts {
  Receipts(int readers, std::size_t messages) : at(readers, std::vector<std::int64_t>(messages)) {}
  void record(int reader, std::size_t index) {
    at[reader][index] = now_ns();
    if (count.fetch_add(1) + 1 >= awaited.load()) count.notify_all();
  }
  void wait_for(std::uint64_t total) {
    awaited.store(total);
    for (auto seen = count.load(); seen < total; seen = count.load()) count.wait(seen);
  }
  std::vector<std::vector<std::int64_t>> at;
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> awaited{0};
};

// Reads the frames of its clients, a thread each, until each had `messages`.
class ClientThreads {
 public:
  ClientThreads(std::vector<std::unique_ptr<RawWsClient>> clients, Receipts& receipts, std::size_t messages)
      : clients_(std::move(clients)) {
    for (std::size_t r = 0; r < clients_.size(); ++r)
      threads_.emplace_back([&receipts, messages, r, client = clients_[r].get()] {
        pin_this_thread(bench_sides().readers);
        for (std::size_t i = 0; i < messages; ++i) {
          auto frame = client->next_text();
          if (!frame) std::abort();  // the bench would hang otherwise
          receipts.record(static_cast<int>(r), i);
        }
      });
  }
  ~ClientThreads() {
    for (auto& t : threads_) t.join();
  }
  ClientThreads(const ClientThreads&) = delete;
  ClientThreads& operator=(const ClientThreads&) = delete;

 private:
  std::vector<std::unique_ptr<RawWsClient>> clients_;
  std::vector<std::thread> threads_;
};

// Socket clients of the server.
class SocketReaders {
 public:
  SocketReaders(bench::BenchApi& api, const LiveRun& run, int readers, Receipts& receipts, std::size_t messages)
      : threads_(connect(api, run, readers), receipts, messages) {}

 private:
  static std::vector<std::unique_ptr<RawWsClient>> connect(bench::BenchApi& api, const LiveRun& run, int readers) {
    const std::string target = "/api/execution-processes/" + run.id.to_string() + "/normalized-logs/ws";
    std::vector<std::unique_ptr<RawWsClient>> clients;
    for (int r = 0; r < readers; ++r) clients.push_back(std::make_unique<RawWsClient>(api.port(), target));
    return clients;
  }

  ClientThreads threads_;
};

// An unmasked text frame; the benchmark's payloads are under 64 KiB.
std::string plain_text_frame(const std::string& payload) {
  std::string frame(1, '\x81');
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += '\x7e';
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  return frame + payload;
}

boost::asio::awaitable<void> send_plainly(utils::BoxedStream<utils::LogMsg> stream, const std::vector<int>& fds,
                                          std::size_t messages) {
  for (std::size_t i = 0; i < messages; ++i) {
    auto receiving = stream->next();
    auto msg = co_await std::move(receiving);
    if (!msg) std::abort();
    const std::string frame = plain_text_frame(msg->to_ws_message_unchecked());
    for (int fd : fds)
      if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) std::abort();
  }
}

// The floor under the socket's path: the same stream followed on the
// server's side, each frame sent at once by one blocking send per
// connection to the same clients over plain loopback connections.
class PlainSocketReaders {
 public:
  PlainSocketReaders(bench::BenchApi& api, const LiveRun& run, int readers, Receipts& receipts,
                     std::size_t messages)
      : threads_(connect(readers), receipts, messages) {
    auto stream = utils::block_on(api.deployment().local_container()->stream_normalized_logs(run.id, std::nullopt));
    if (!stream) throw std::runtime_error("no stream");
    boost::asio::co_spawn(runtime_.executor(), send_plainly(std::move(*stream), sent_from_, messages),
                          boost::asio::detached);
  }
  ~PlainSocketReaders() {
    for (int fd : sent_from_) ::close(fd);
  }
  PlainSocketReaders(const PlainSocketReaders&) = delete;
  PlainSocketReaders& operator=(const PlainSocketReaders&) = delete;

 private:
  std::vector<std::unique_ptr<RawWsClient>> connect(int readers) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, readers) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("listen");
    std::vector<std::unique_ptr<RawWsClient>> clients;
    for (int r = 0; r < readers; ++r) {
      clients.push_back(std::make_unique<RawWsClient>(bench::connect_loopback(ntohs(addr.sin_port))));
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) throw std::runtime_error("accept");
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      sent_from_.push_back(fd);
    }
    ::close(listener);
    return clients;
  }

  std::vector<int> sent_from_;  // the server's ends
  ClientThreads threads_;
  // On the server's side, as the caller is; run() waits for every frame before it goes.
  utils::Runtime runtime_{1};
};

boost::asio::awaitable<void> follow(utils::BoxedStream<utils::LogMsg> stream, Receipts& receipts, int reader,
                                    std::size_t messages) {
  for (std::size_t i = 0; i < messages; ++i) {
    auto receiving = stream->next();
    auto msg = co_await std::move(receiving);
    if (!msg) std::abort();
    benchmark::DoNotOptimize(msg->to_ws_message_unchecked());
    receipts.record(reader, i);
  }
}

// A runtime whose threads run on the readers' core.
std::unique_ptr<utils::Runtime> readers_runtime(unsigned threads) {
  pin_this_thread(bench_sides().readers);
  auto runtime = std::make_unique<utils::Runtime>(threads);
  pin_this_thread(bench_sides().server);
  return runtime;
}

// In-process followers of the stream the socket forwards, on a runtime of their own.
class InProcessReaders {
 public:
  InProcessReaders(bench::BenchApi& api, const LiveRun& run, int readers, Receipts& receipts, std::size_t messages) {
    auto containers = api.deployment().local_container();
    for (int r = 0; r < readers; ++r) {
      auto stream = utils::block_on(containers->stream_normalized_logs(run.id, std::nullopt));
      if (!stream) throw std::runtime_error("no stream");
      boost::asio::co_spawn(runtime_->executor(), follow(std::move(*stream), receipts, r, messages),
                            boost::asio::detached);
    }
  }

 private:
  std::unique_ptr<utils::Runtime> runtime_ = readers_runtime(2);  // joined first: its followers are done by then
};

// The readers of one live run, and what they received: pushed to a round at a time.
template <class R>
class Side {
 public:
  Side(bench::BenchApi& api, const fs::path& root, int readers, std::size_t messages)
      : run_(api, root), readers_(readers), receipts_(readers, messages), pushed_at_(messages),
        reading_(api, run_, readers, receipts_, messages) {}

  // Pushes `count` patches and waits until every reader has them; the seconds that took.
  double round(int count) {
    const auto started = Clock::now();
    for (int i = 0; i < count; ++i, ++next_) {
      utils::LogMsg msg{executors::logs::ConversationPatch::add_stdout(
          next_, "a line of the agent's conversation, number " + std::to_string(next_))};
      pushed_at_[next_] = now_ns();
      run_.store->push(std::move(msg));
    }
    receipts_.wait_for(static_cast<std::uint64_t>(next_) * readers_);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    seconds_ += took;
    return took;
  }
  double frames() const { return static_cast<double>(next_) * readers_; }
  double frames_per_s() const { return frames() / seconds_; }
  // From a push to its receipt by a reader, past the first messages.
  double p99_us() const {
    std::vector<std::int64_t> latencies;
    for (const auto& times : receipts_.at)
      for (std::size_t i = kSingleWarmUp; i < next_; ++i) latencies.push_back(times[i] - pushed_at_[i]);
    std::ranges::sort(latencies);
    return static_cast<double>(latencies[latencies.size() * 99 / 100]) / 1000.0;
  }

 private:
  LiveRun run_;
  const int readers_;
  Receipts receipts_;
  std::vector<std::int64_t> pushed_at_;
  std::size_t next_ = 0;
  double seconds_ = 0;
  R reading_;  // its threads end first, having read every message
};

std::size_t messages_of(const benchmark::State& state, int per_round) {
  return static_cast<std::size_t>(state.max_iterations) * per_round;
}

template <class R>
void run(benchmark::State& state, int per_round) {
  OnServerSide pinned;  // before the server's threads start
  LiveApi live;
  Side<R> side(live.api, live.root.path, static_cast<int>(state.range(0)), messages_of(state, per_round));
  for (auto _ : state) state.SetIterationTime(side.round(per_round));
  state.counters["frames_per_s"] = benchmark::Counter(side.frames(), benchmark::Counter::kIsRate);
  if (per_round == 1) state.counters["p99_us"] = side.p99_us();
}

// `R` measured, and its reference `Ref` on as many readers of a run of their
// own, `turn` rounds each in turn.
template <class R, class Ref>
void run_beside(benchmark::State& state, int per_round, int turn) {
  OnServerSide pinned;
  LiveApi live;
  const int readers = static_cast<int>(state.range(0));
  Side<R> measured(live.api, live.root.path, readers, messages_of(state, per_round));
  Side<Ref> reference(live.api, live.root.path, readers, messages_of(state, per_round));
  std::int64_t rounds = 0;
  for (auto _ : state) {
    state.SetIterationTime(measured.round(per_round));
    if (++rounds % turn != 0) continue;
    for (int i = 0; i < turn; ++i) reference.round(per_round);
  }
  state.counters["frames_per_s"] = benchmark::Counter(measured.frames(), benchmark::Counter::kIsRate);
  if (per_round == 1) {
    state.counters["p99_us"] = measured.p99_us();
    state.counters["plain_p99_us"] = reference.p99_us();
    state.counters["p99_vs_plain"] = measured.p99_us() / reference.p99_us();
  } else {
    state.counters["in_process_frames_per_s"] = reference.frames_per_s();
    state.counters["vs_in_process"] = measured.frames_per_s() / reference.frames_per_s();
  }
}

void BM_NormalizedSocketBurst(benchmark::State& state) {
  run_beside<SocketReaders, InProcessReaders>(state, kBurst, kBurstTurn);
}
void BM_NormalizedInProcessBurst(benchmark::State& state) { run<InProcessReaders>(state, kBurst); }
void BM_NormalizedSocketOneByOne(benchmark::State& state) {
  run_beside<SocketReaders, PlainSocketReaders>(state, 1, kSingleTurn);
}
void BM_NormalizedInProcessOneByOne(benchmark::State& state) { run<InProcessReaders>(state, 1); }
void BM_PlainSocketOneByOne(benchmark::State& state) { run<PlainSocketReaders>(state, 1); }

// The process's peak resident set since the last reset_peak_rss(), in bytes.
std::size_t peak_rss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  throw std::runtime_error("no VmHWM");
}
void reset_peak_rss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// 60 MB of output lines pushed into a running process's store while
// `range(0)` raw-log clients stay connected and never read: the peak
// resident set's growth over the run (the store's own history included, so
// the clients' share is the difference from the run without them), and how
// many of them the server cut off for falling behind.
void BM_StalledRawLogSockets(benchmark::State& state) {
  constexpr std::size_t kRunBytes = 60'000'000, kLine = 200;
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LiveProcess process;
    const std::string target = "/api/execution-processes/" + process.run.id.to_string() + "/raw-logs/ws";
    std::vector<std::unique_ptr<RawWsClient>> stalled;
    for (int c = 0; c < clients; ++c) stalled.push_back(std::make_unique<RawWsClient>(process.api.port(), target));
    process.run.store->push(utils::LogMsg::stdout_text("start\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every session reads the first line
    reset_peak_rss();
    const std::size_t before = peak_rss();
    const std::string line(kLine - 1, 'x');
    for (std::size_t pushed = 0; pushed < kRunBytes; pushed += kLine)
      process.run.store->push(utils::LogMsg::stdout_text(line + "\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server's sends settle
    state.counters["rss_added_mb"] = static_cast<double>(peak_rss() - before) / 1e6;
    process.run.store->push(utils::LogMsg::finished());
    int cut_off = 0;
    for (auto& client : stalled) {
      bool finished = false;
      while (auto frame = client->next_text()) finished = finished || *frame == R"({"finished":true})";
      cut_off += finished ? 0 : 1;
    }
    state.counters["cut_off"] = cut_off;
  }
}

// A finished process whose stored rows are `lines` output lines of `line`
// bytes each (the line feed included), served from the database.
struct FinishedProcess {
  TempRoot root;
  bench::BenchApi api{root.path};
  utils::Uuid id = new_process(api, root.path, "completed");

  FinishedProcess(std::size_t lines, std::size_t line) {
    const std::string row = utils::LogMsg::stdout_text(std::string(line - 1, 'x') + "\n").to_json() + "\n";
    api.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
             " INSERT INTO execution_process_logs (execution_id, logs, byte_size) SELECT ?, ?, ? FROM n",
             static_cast<std::int64_t>(lines), id, row, static_cast<std::int64_t>(row.size()));
  }
};

// The same for a finished 60 MB run read back from its stored rows: the
// peak resident set's growth while `range(0)` clients connect and never
// read; then one of them reads on and must get the whole log.
void BM_StalledStoredLogSockets(benchmark::State& state) {
  constexpr std::size_t kRunBytes = 60'000'000, kLine = 200;
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    FinishedProcess process(kRunBytes / kLine, kLine);
    const std::string target = "/api/execution-processes/" + process.id.to_string() + "/raw-logs/ws";
    reset_peak_rss();
    const std::size_t before = peak_rss();
    std::vector<std::unique_ptr<RawWsClient>> stalled;
    for (int c = 0; c < clients; ++c) stalled.push_back(std::make_unique<RawWsClient>(process.api.port(), target));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the server fills every socket it can
    state.counters["rss_added_mb"] = static_cast<double>(peak_rss() - before) / 1e6;
    if (stalled.empty()) continue;
    std::size_t frames = 0;
    bool finished = false;
    for (;;) {
      auto frame = stalled.front()->next_text();
      if (!frame) break;
      finished = *frame == R"({"finished":true})";
      frames += finished ? 0 : 1;
    }
    if (!finished || frames != kRunBytes / kLine) throw std::runtime_error("a reader lost part of the log");
  }
}

BENCHMARK(BM_NormalizedSocketBurst)->Arg(1)->Arg(16)->Iterations(kBurstRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizedInProcessBurst)->Arg(1)->Arg(16)->Iterations(kBurstRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizedSocketOneByOne)->Arg(1)->Arg(16)->Iterations(kSingleRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizedInProcessOneByOne)->Arg(1)->Arg(16)->Iterations(kSingleRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSocketOneByOne)->Arg(1)->Arg(16)->Iterations(kSingleRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StalledRawLogSockets)->Arg(0)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StalledStoredLogSockets)->Arg(0)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
