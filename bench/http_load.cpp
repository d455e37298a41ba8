// Load generator for the local API: requests per second and p99 latency of
// GET /api/health and of a record-loading GET, over keep-alive connections
// from 1 and 64 clients, against the real router and server in this process.
// Usage: zq_http_load [seconds per run, default 3]
#include "db/db_service.h"
#include "db/models/project.h"
#include "server/http/server.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/router.h"
#include "tests/support/container_host/unused_container_host.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"

#include "loopback_socket.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zq;
using Clock = std::chrono::steady_clock;

// One keep-alive connection that sends the same GET again and again.
class Client {
 public:
  // Connects at once and builds the request text a single time, so formatting is not part of any
  // measured round trip.
  Client(std::uint16_t port, const std::string& target) {
    fd_ = bench::connect_loopback(port);
    request_ = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: {}\r\n\r\n", target, port,
                           utils::bearer(utils::api_token()));
  }
  ~Client() { ::close(fd_); }

  // One request and its whole reply; false when the reply was not a 200.
  bool round_trip() {
    // A short send counts as a failure; the rest of the request is not sent again.
    if (::send(fd_, request_.data(), request_.size(), 0) != static_cast<ssize_t>(request_.size())) return false;
    std::size_t header_end;
    // A read may bring part of the headers or some of the body with them, so bytes gather in
    // buffer_ until the blank line is there.
    while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    // A match past header_end would lie in the body, so it is refused. The search is
    // case-sensitive, and a reply without this header counts as failed.
    auto cl = buffer_.find("Content-Length: ");
    if (cl == std::string::npos || cl > header_end) return false;
    // 16 is the length of "Content-Length: "; stoul stops at the carriage return after the digits.
    std::size_t length = std::stoul(buffer_.substr(cl + 16));
    // The 4 is the blank line's own bytes: with header_end at 120 and a length of 13, the reply is
    // whole at 137 bytes.
    while (buffer_.size() < header_end + 4 + length)
      if (!fill()) return false;
    // The status code follows the nine characters of "HTTP/1.1 ".
    bool ok = buffer_.compare(9, 3, "200") == 0;
    // Removed whatever the status, so the next reply starts at the front of the buffer.
    buffer_.erase(0, header_end + 4 + length);
    return ok;
  }

 private:
  // Blocks for more bytes; false when the server has closed the connection or the read failed.
  bool fill() {
    char chunk[16384];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string request_, buffer_;
};

struct Result {
  double rps;
  double p50_us, p99_us;
  std::size_t errors;
};

// Runs one thread and one connection per client, each sending its next request only after the last
// reply. Each thread writes to its own latency vector, so no lock is needed, and the vectors are
// merged only after the joins.
Result run(std::uint16_t port, const std::string& target, int clients, std::chrono::milliseconds length) {
  std::atomic<bool> measuring{false}, stop{false};
  std::vector<std::vector<std::int64_t>> latencies(static_cast<std::size_t>(clients));
  std::atomic<std::size_t> errors{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      Client c(port, target);
      auto& mine = latencies[static_cast<std::size_t>(i)];
      while (!stop) {
        auto t0 = Clock::now();
        bool ok = c.round_trip();
        auto dt = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        if (!ok) ++errors;
        // A request belongs to the window if it ends inside it, even when it began during the
        // warm-up.
        if (measuring) mine.push_back(dt);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
  measuring = true;
  auto start = Clock::now();
  std::this_thread::sleep_for(length);
  measuring = false;
  // The window is measured, as a sleep can last longer than asked.
  auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Read only between requests, so each join waits for the request in flight.
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<std::int64_t> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Picks a sample from the sorted list without interpolating: of 200 samples, p99 is index 197
  // (0.99 × 199, cut down). Nanoseconds become microseconds, and no samples give 0.
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))] / 1000.0; };
  return {all.size() / elapsed, pct(0.50), pct(0.99), errors.load()};
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::milliseconds length(argc > 1 ? std::atoi(argv[1]) * 1000 : 3000);
  std::string tmpl = (std::filesystem::temp_directory_path() / "zq-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  std::filesystem::path dir = tmpl;

  auto database = db::DBService::connect_with_hook({.data_dir = dir, .app_version = "bench"},
                                                   [](db::Connection&) -> std::expected<void, db::DbError> { return {}; });
  if (!database) {
    fmt::print(stderr, "database: {}\n", database.error().message());
    return 1;
  }
  // The id is chosen here because the measured URL needs it.
  auto id = utils::Uuid::new_v4();
  (void)db::models::Project::create(database->pool(), db::models::CreateProject{"Board", {}, {}, {}}, id);

  server::routes::RouteRegistry families;
  families.add("projects", [](const server::AppState& state) {
    server::http::Router r;
    // Relies on the loader layered below to have put the project into the request; the handler
    // only takes it out and replies with its name.
    r.get("/projects/{id}", [](server::http::Request& req) -> boost::asio::awaitable<server::http::Response> {
      co_return server::ok(req.extensions.take<db::models::Project>()->name);
    });
    r.layer(server::middleware::load_project_middleware(state.db));
    return r;
  });

  utils::Runtime runtime;
  // Port 0 lets the system pick a free port, which the clients get from srv->port().
  auto bound = server::http::Server::bind(runtime.executor(), "127.0.0.1", 0,
                                          server::router(server::AppState{*database, std::make_shared<test::UnusedContainerHost>(*database)}, families).build());
  if (!bound) return 1;
  auto& srv = *bound;
  std::promise<void> served;
  // The pointers are passed as arguments, not captured: the coroutine frame keeps its parameters,
  // while the lambda object is gone once this statement ends.
  utils::spawn(
      runtime.executor(),
      [](server::http::Server* s, std::promise<void>* done) -> boost::asio::awaitable<void> {
        co_await s->serve();
        done->set_value();
      }(srv.get(), &served),
      "bench server");

  fmt::print("{:<32} {:>8} {:>12} {:>10} {:>10} {:>7}\n", "route", "clients", "requests/s", "p50 us", "p99 us", "errors");
  for (const std::string& target : std::vector<std::string>{"/api/health", "/api/projects/" + id.to_string()})
    for (int clients : {1, 64}) {
      auto r = run(srv->port(), target, clients, length);
      // The project path with its UUID is 50 characters, too wide for the column, so a label is
      // printed instead.
      fmt::print("{:<32} {:>8} {:>12.0f} {:>10.1f} {:>10.1f} {:>7}\n",
                 target.size() > 32 ? "/api/projects/{id} (loader)" : target, clients, r.rps, r.p50_us, r.p99_us,
                 r.errors);
    }
  srv->shutdown();
  // srv and served must outlive the coroutine that points to them, so main waits for serve() to
  // return before it cleans up.
  served.get_future().wait();
  std::filesystem::remove_all(dir);
  return 0;
}
