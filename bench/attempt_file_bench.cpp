// GET /api/task-attempts/{id}/files/{path} over loopback for a 100 MiB file,
// whole and as 1 MiB ranges at changing offsets, against python3's
// http.server serving the same file from the same directory. http.server
// ignores Range, so the range reference is the same server with a handler
// that answers one range from the file; both python servers speak HTTP/1.0,
// a connection per request, as `python3 -m http.server` does. The client
// counts the body without keeping it.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_api.h"
#include "utils/crypto/api_token.h"
#include "utils/process/process.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

// A whole multiple of kRangeBytes, 100 to 1. write_file and the range offsets depend on that: the
// file ends exactly on a block, and the last range is as long as the others.
constexpr std::uint64_t kFileBytes = 100ull << 20;
constexpr std::uint64_t kRangeBytes = 1ull << 20;
constexpr std::string_view kFileName = "served.bin";

// Started with -c, so sys.argv[1] is the port and sys.argv[2] the directory. It understands one
// range with both ends given, which is the form fetch sends; a request without such a header falls
// through to the plain file handler. The empty log_message drops the line per request that the
// base class would write.
constexpr std::string_view kRangeServer = R"(
import functools, http.server, os, sys

class RangeHandler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        spec = self.headers.get("Range")
        if not spec or not spec.startswith("bytes="):
            return super().do_GET()
        first, last = (int(x) for x in spec[6:].split("-"))
        path = self.translate_path(self.path)
        size = os.path.getsize(path)
        last = min(last, size - 1)
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(first)
            self.wfile.write(f.read(last - first + 1))

    def log_message(self, *args):
        pass

handler = functools.partial(RangeHandler, directory=sys.argv[2])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
)";

// mkdtemp replaces the X's in place, so the template must be a writable string and holds the real
// path afterwards. Removing the directory is left to the caller.
std::string temp_root(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// A pattern that no compression or sparse read could shortcut.
void write_file(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  std::vector<char> block(kRangeBytes);
  // A xorshift generator with a fixed start, so each run writes the same bytes. The start must not
  // be zero, since shifts and xors would keep it zero. The state carries over from block to block,
  // so the blocks differ.
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t written = 0; written < kFileBytes; written += block.size()) {
    for (auto& c : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The socket is closed before returning so that python3 can bind the port itself.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The body's length, read without keeping it; the benchmark fails on any other status.
std::uint64_t fetch(const utils::http::Client& client, const std::string& url, std::optional<std::uint64_t> from,
                    long expected_status) {
  utils::http::Request req;
  req.url = url;
  req.direct = true;
  req.timeout = std::chrono::milliseconds(120000);
  // Both ends of an HTTP byte range are inclusive, hence the minus 1: from 0 asks for
  // bytes=0-1048575, exactly 1 MiB.
  if (from) req.headers = {{"Range", "bytes=" + std::to_string(*from) + "-" + std::to_string(*from + kRangeBytes - 1)}};
  // Comes after the headers are assigned, since that assignment replaces the whole list. Requests
  // to the python servers go through it too, so both sides are asked in the same way.
  utils::authorize_local_api(req);
  std::uint64_t received = 0;
  utils::http::TransferOptions options;
  options.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t>) {
    received += chunk.size();
    return true;
  };
  auto r = client.send(req, options);
  // For a range the expected status is 206, so a server that ignored the header and sent the whole
  // file with 200 fails the benchmark instead of inflating its byte rate.
  if (!r || r->status != expected_status) throw std::runtime_error("unexpected answer from " + url);
  return received;
}

// python3 serving `dir` on loopback until it ends.
class PythonServer {
 public:
  // Returns once the server answers, so its startup stays out of the timings. port_ is chosen in
  // the initializer list because both command lines need it.
  PythonServer(const fs::path& dir, bool ranges) : port_(free_port()) {
    utils::SpawnOptions o;
    if (ranges)
      o.argv = {"python3", "-c", std::string(kRangeServer), std::to_string(port_), dir.string()};
    else
      o.argv = {"python3", "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1", "--directory",
                dir.string()};
    o.stdout_mode = utils::StdioMode::null;
    o.stderr_mode = utils::StdioMode::null;
    auto child = utils::spawn(o);
    if (!child) throw std::runtime_error("python3 did not start");
    child_ = std::make_unique<utils::Child>(std::move(*child));
    // The new process needs a moment before it listens, so it is probed every 50 ms for up to 20
    // seconds. An answer ends the wait whatever its status.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    utils::http::Client client;
    for (;;) {
      utils::http::Request probe;
      probe.url = base() + "/";
      probe.direct = true;
      if (client.send(probe)) break;
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("python3 never answered");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PythonServer() { (void)utils::kill_process_group(*child_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::uint16_t port_;
  std::unique_ptr<utils::Child> child_;
};

// The file, in a directory of its own that goes when the benchmark ends.
struct ServedFile {
  // The served directory is nested one level down because FileApi hands `root` to BenchApi, which
  // puts its home and data directories there. The workspace then holds nothing but the file.
  fs::path root = temp_root("zq-file-bench");
  fs::path dir = root / "workspace";

  ServedFile() {
    fs::create_directories(dir);
    write_file(dir / kFileName);
  }
  ~ServedFile() { fs::remove_all(root); }
};

// The file as the directory of a workspace of a general project, served by the API.
struct FileApi {
  // Declared before `api` so that it is destroyed after it: the data directory lies under
  // file.root and must outlive the deployment that uses it.
  ServedFile file;
  std::unique_ptr<bench::BenchApi> api;
  utils::Uuid workspace_id = utils::Uuid::new_v4();

  FileApi() {
    api = std::make_unique<bench::BenchApi>(file.root);
    const auto project_id = utils::Uuid::new_v4(), task_id = utils::Uuid::new_v4();
    // Rows go in from parent to child, as the task names the project and the workspace names the
    // task. container_ref is the directory on disk that the file is served from.
    api->exec("INSERT INTO projects (id, name, project_type) VALUES (?, 'bench', 'general')", project_id);
    api->exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'files')", task_id, project_id);
    api->exec("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", workspace_id,
              task_id, file.dir.string());
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(api->port()) + "/api/task-attempts/" + workspace_id.to_string() +
           "/files/" + std::string(kFileName);
  }
};

// `bytes` is the total over all iterations, as SetBytesProcessed expects. The files counter is
// divided by the elapsed time; in the range benchmarks it counts ranges per second.
void report(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void run(benchmark::State& state, const std::string& url, bool ranges) {
  utils::http::Client client;
  std::uint64_t bytes = 0, i = 0;
  for (auto _ : state) {
    // Steps through the file 37 MiB at a time, modulo its 100 MiB: offsets 0, 37, 74, 11, 48 and
    // so on. As 37 and 100 share no factor, 100 requests in a row touch each MiB once before the
    // pattern repeats.
    const std::optional<std::uint64_t> from =
        ranges ? std::optional((i++ * 37 % (kFileBytes / kRangeBytes)) * kRangeBytes) : std::nullopt;
    bytes += fetch(client, url, from, ranges ? 206 : 200);
  }
  report(state, bytes);
}

void BM_ZelqoWholeFile(benchmark::State& state) {
  // Built outside the timing loop, so the database, the server and the 100 MiB file are set up
  // before the clock starts.
  FileApi files;
  run(state, files.url(), false);
}
BENCHMARK(BM_ZelqoWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonWholeFile(benchmark::State& state) {
  // Declared before the server, so python3 is killed before its directory is removed.
  ServedFile file;
  PythonServer python(file.dir, false);
  run(state, python.base() + "/" + std::string(kFileName), false);
}
BENCHMARK(BM_PythonWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZelqoRanges(benchmark::State& state) {
  FileApi files;
  run(state, files.url(), true);
}
BENCHMARK(BM_ZelqoRanges)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PythonRanges(benchmark::State& state) {
  ServedFile file;
  // `true` selects kRangeServer, because the range requests expect a 206.
  PythonServer python(file.dir, true);
  run(state, python.base() + "/" + std::string(kFileName), true);
}
BENCHMARK(BM_PythonRanges)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
