// The full scan of one repository (discovery, chunking into a real database,
// then the PageIndex build with the fake coding agent installed as "claude"
// answering every prompt at once) beside `git ls-files | xargs cat >
// /dev/null` over the same files: on generated git repositories of 1,000 and
// 10,000 files (sources of the thirteen grammar languages and Markdown in a
// few top-level directories) and on a clone of the project's own checkout.
// The PageIndex build alone is timed too, for its share of the scan. Data is
// generated once in a temporary directory removed at exit.
#ifdef ZQ_FAKE_AGENT_PATH
#include "bench/bench_repo.h"
#include "db/db_service.h"
#include "db/models/scan_session.h"
#include "services/knowledge/full_scan/pipeline.h"
#include "services/knowledge/knowledge_graph/pageindex/builder.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace zq;

// One small file of each language, by extension.
const std::array<std::pair<const char*, const char*>, 15> kScanSources{{
    {"rs", "pub struct Item { id: u32 }\n\nimpl Item {\n    pub fn new(id: u32) -> Self { Self { id } }\n}\n"},
    {"py", "class Item:\n    def __init__(self, n):\n        self.n = n\n\ndef make(n):\n    return Item(n)\n"},
    {"js", "export function make(n) {\n  return { n };\n}\n\nexport class Item {}\n"},
    {"ts", "export interface Item { n: number }\n\nexport function make(n: number): Item {\n  return { n };\n}\n"},
    {"tsx", "export function View(p: { n: number }) {\n  return <div>{p.n}</div>;\n}\n"},
    {"go", "package main\n\ntype Item struct{ N int }\n\nfunc Make(n int) Item {\n\treturn Item{n}\n}\n"},
    {"java", "public class Item {\n  private int n;\n  public Item(int n) { this.n = n; }\n}\n"},
    {"c", "struct item { int n; };\n\nint make(int n) {\n  return n + 1;\n}\n"},
    {"cpp", "namespace app {\nclass Item {\n public:\n  int n = 0;\n};\nint make() { return 1; }\n}\n"},
    {"rb", "class Item\n  def initialize(n)\n    @n = n\n  end\nend\n"},
    {"sh", "#!/bin/sh\nmake_item() {\n  echo \"$1\"\n}\nmake_item 1\n"},
    {"css", ".item {\n  color: red;\n}\n\n.other { margin: 0; }\n"},
    {"html", "<!doctype html>\n<html><body>\n<p>Item</p>\n</body></html>\n"},
    {"json", "{\n  \"name\": \"item\",\n  \"n\": 1\n}\n"},
    {"md", "# Item\n\nAn item of the system.\n\n## Use\n\nMake one.\n"},
}};

// Derived from the source table, with the dot added ("rs" becomes ".rs"), so a language added
// there is both generated and included in the scan.
std::vector<std::string> scan_bench_extensions() {
  std::vector<std::string> out;
  for (const auto& [ext, text] : kScanSources) out.push_back(std::string(".") + ext);
  return out;
}

// Owns everything the benchmarks share: the temporary directory, the database inside it and the
// repositories by name. Building it also changes the environment of the whole process, which the
// scans and the programs they start then see.
struct ScanBenchWorld {
  fs::path dir;
  std::optional<db::DBService> db;
  std::map<std::string, fs::path> repos;  // generated-1000, generated-10000, self

  ScanBenchWorld() {
    // mkdtemp writes the final name over the X characters in place, so it needs a mutable string
    // that is read back afterwards.
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    db::DbConfig config;
    config.data_dir = dir;
    auto opened = db::DBService::connect_with_hook(config, {});
    if (!opened) throw std::runtime_error("database");
    db.emplace(std::move(*opened));
    fs::create_directories(dir / "bin");
    // The link gives the fake agent the command name "claude"; it is found through the PATH set
    // below.
    fs::create_symlink(ZQ_FAKE_AGENT_PATH, dir / "bin" / "claude");
    std::ofstream(dir / "scenario.jsonl") << R"({"actions": [{"action": "print", "text": "{}"}]})" << "\n";
    // PATH is replaced, not extended. The fake comes first, ahead of an agent installed in the
    // system folders, and git, sh and xargs must be found in /usr/bin or /bin.
    utils::env::set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    utils::env::set("FAKE_AGENT_SCENARIO", (dir / "scenario.jsonl").string());
    // Clears a value inherited from the caller's shell, so that it cannot influence the runs.
    utils::env::unset("ZELQO_LLM_AGENT");
    for (int files : {1000, 10000}) repos["generated-" + std::to_string(files)] = generate(files);
    // Working on a clone means that index folders are deleted and rebuilt there and not in the
    // source checkout. Only committed content is measured, as a clone carries no uncommitted
    // edits.
    const fs::path self = dir / "self";
    utils::SpawnOptions clone;
    clone.argv = {"git", "clone", "-q", ZQ_SOURCE_ROOT, self.string()};
    auto cloned = utils::run_capture(clone);
    if (!cloned || !cloned->status.success()) throw std::runtime_error("clone failed");
    repos["self"] = self;
  }
  // The error_code overload is used so that a failed removal does not throw out of the destructor.
  ~ScanBenchWorld() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Spreads the files by three remainders of their number. File 40 gets extension 40 % 15 = 10
  // (sh), top folder 40 % 4 = 0 (core) and subfolder 40 % 37 = 3, giving core/d3/f40.sh. As 15 and
  // 4 share no factor, 60 files in a row put every language in every top folder.
  fs::path generate(int files) {
    const fs::path repo = dir / ("gen" + std::to_string(files));
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    // Identity is set in the repository itself, so the commit works on a machine without a global
    // git configuration.
    bench::git(repo, {"config", "user.name", "Bench"});
    bench::git(repo, {"config", "user.email", "bench@example.com"});
    static constexpr std::array<const char*, 4> tops{"core", "server", "web", "docs"};
    for (int i = 0; i < files; ++i) {
      const auto& [ext, text] = kScanSources[static_cast<std::size_t>(i) % kScanSources.size()];
      const fs::path p = repo / tops[static_cast<std::size_t>(i) % tops.size()] / ("d" + std::to_string(i % 37)) /
                         ("f" + std::to_string(i) + "." + ext);
      fs::create_directories(p.parent_path());
      // The numbered first line makes each file's content unique, although only fifteen texts
      // exist.
      std::ofstream(p) << "// file " << i << "\n" << text;
    }
    // Staging is what makes the files visible to `git ls-files`, which lists the index.
    bench::git(repo, {"add", "-A"});
    bench::git(repo, {"commit", "-q", "-m", "generated"});
    return repo;
  }
};

// Built on the first call, from inside a running benchmark. Registration uses only names, so a run
// that filters these benchmarks out pays for no generation or clone.
ScanBenchWorld& scan_bench_world() {
  static ScanBenchWorld world;
  return world;
}

// Keeps the scan's defaults except for the extensions.
services::full_scan::ScanConfig scan_bench_config() {
  auto config = services::full_scan::ScanConfig::defaults();
  config.include_extensions = scan_bench_extensions();
  return config;
}

// Runs before each timed round so that none starts with the .zelqo folder of an earlier one. A
// missing folder, as in the first round, is no error.
void scan_bench_forget_index(const fs::path& repo) {
  std::error_code ec;
  fs::remove_all(repo / ".zelqo", ec);
}

// The name must be a key of the world's repository map, since at() throws on an unknown one.
void BM_FullScan(benchmark::State& state, const char* name) {
  auto& world = scan_bench_world();
  const auto repo = world.repos.at(name).string();
  for (auto _ : state) {
    state.PauseTiming();
    scan_bench_forget_index(repo);
    // Each iteration gets a session of its own, created while the clock is paused, so the timing
    // covers only the pipeline.
    auto session = db::models::ScanSession::create(world.db->pool(), {std::nullopt, repo, std::nullopt});
    state.ResumeTiming();
    auto ran = utils::block_on(services::full_scan::run_scan_pipeline({*world.db, session->id, {repo}, scan_bench_config()}));
    // A failed scan is reported as an error rather than as a fast result.
    if (!ran) state.SkipWithError(ran.error().c_str());
  }
}

// Needs no session or database: the build is given only the repository and its index folder, which
// is cleared outside the timing as in the full scan.
void BM_PageIndexBuildAlone(benchmark::State& state, const char* name) {
  auto& world = scan_bench_world();
  const auto repo = world.repos.at(name);
  for (auto _ : state) {
    state.PauseTiming();
    scan_bench_forget_index(repo);
    state.ResumeTiming();
    namespace pi = services::knowledge_graph::pageindex;
    auto result = utils::block_on(pi::build({repo, pi::index_dir_for_repo(repo.string()), {}, {}, nullptr, nullptr}));
    benchmark::DoNotOptimize(result);
  }
}

void BM_GitLsFilesCat(benchmark::State& state, const char* name) {
  auto& world = scan_bench_world();
  utils::SpawnOptions opts;
  // NUL separators on both sides keep names with spaces or quotes whole. The shell reports the
  // status of the pipeline's last command, xargs, so that is what the check below sees.
  opts.argv = {"sh", "-c", "git ls-files -z | xargs -0 cat > /dev/null"};
  opts.cwd = world.repos.at(name);
  for (auto _ : state) {
    auto out = utils::run_capture(opts);
    if (!out || !out->status.success()) state.SkipWithError("git ls-files | xargs cat failed");
  }
}

// The initializer runs before main, and the bool exists only to trigger it. Three repositories
// times three functions register nine benchmarks, such as BM_FullScan/self. The names are string
// literals, so the pointers kept until the benchmarks run stay valid.
const bool scan_bench_registered = [] {
  for (const char* name : {"generated-1000", "generated-10000", "self"}) {
    const std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("BM_FullScan" + suffix).c_str(), BM_FullScan, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark(("BM_PageIndexBuildAlone" + suffix).c_str(), BM_PageIndexBuildAlone, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    // No iteration count is fixed here, so the library chooses one, whereas the two index-building
    // benchmarks run exactly twice.
    benchmark::RegisterBenchmark(("BM_GitLsFilesCat" + suffix).c_str(), BM_GitLsFilesCat, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
#endif
