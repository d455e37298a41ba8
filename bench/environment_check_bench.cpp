// The first-run environment check against a node, git and npm that each take
// about 100 ms and two loopback registries that answer after 100 ms: the
// whole check, against each single check alone and one npm run. The checks
// run at once, so the whole should stay near the slowest single check plus
// the npm run that follows it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "services/app/setup/environment.h"
#include "services/app/setup/git.h"
#include "services/app/setup/network.h"
#include "services/app/setup/node.h"
#include "services/app/setup/npm.h"
#include "tests/support/fake_http_server.h"
#include "utils/async/runtime.h"
#include "utils/process/process.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using namespace services::setup;
using namespace std::chrono_literals;

// Fake programs in a folder that the lookup searches alone, and the two registries.
struct Fakes {
  fs::path bin;
  test::FakeHttpServer registry{[](const test::FakeRequest&) { return test::FakeResponse{.status = 200, .body = "{}", .delay = 100ms}; }};
  test::FakeHttpServer mirror{[](const test::FakeRequest&) { return test::FakeResponse{.status = 200, .body = "{}", .delay = 100ms}; }};

  Fakes() {
    std::string tmpl = (fs::temp_directory_path() / "zq-envcheck-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    bin = tmpl;
    script("node", "echo v22.12.0");
    script("git", "echo git version 2.43.0");
    script("npm", "echo https://registry.npmjs.org/");
  }
  ~Fakes() {
    std::error_code ec;
    fs::remove_all(bin, ec);
  }
  void script(const std::string& name, const std::string& answer) {
    std::ofstream(bin / name) << "#!/bin/sh\nsleep 0.1\n" << answer << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  SetupSettings settings() const {
    return SetupSettings{.npm_registry = registry.base_url(),
                         .npm_mirror = mirror.base_url(),
                         .npm_mirror_domain = "npmmirror.test",
                         .node_distribution = "http://127.0.0.1:1/dist",
                         .node_mirror = "http://127.0.0.1:1/mirrors/node",
                         .cursor_installer = "https://cursor.test/install"};
  }
  ExecutableLookup find() const {
    return [dir = bin.string()](std::string name) -> boost::asio::awaitable<std::optional<fs::path>> {
      co_return utils::find_executable(name, dir);
    };
  }
};

template <class Task>
void time_each(benchmark::State& state, Task task) {
  Fakes fakes;
  for (auto _ : state) utils::block_on(task(fakes));
}

void BM_WholeEnvironmentCheck(benchmark::State& state) {
  time_each(state, [](const Fakes& f) -> boost::asio::awaitable<void> {
    co_await environment_check(f.settings(), f.find());
  });
}
void BM_NodeCheckAlone(benchmark::State& state) {
  time_each(state, [](const Fakes& f) -> boost::asio::awaitable<void> { co_await node::check(f.find()); });
}
void BM_GitCheckAlone(benchmark::State& state) {
  time_each(state, [](const Fakes& f) -> boost::asio::awaitable<void> { co_await git::check(f.find()); });
}
void BM_RegionCheckAlone(benchmark::State& state) {
  time_each(state, [](const Fakes& f) -> boost::asio::awaitable<void> { co_await network::detect_region(f.settings()); });
}
void BM_NpmRunAlone(benchmark::State& state) {
  time_each(state, [](const Fakes& f) -> boost::asio::awaitable<void> {
    co_await npm::registry_status(f.find(), "npmmirror.test");
  });
}
BENCHMARK(BM_WholeEnvironmentCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodeCheckAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitCheckAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegionCheckAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NpmRunAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
