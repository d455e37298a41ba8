// What an agent's file read costs in hot zones: tracking it (record, rescore
// every zone of the project, read the file's score) in a project of 1,000
// and of 10,000 zones, beside recording it alone. Real database in a
// temporary directory removed at exit.
#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/hot_zone.h"
#include "db/pool.h"
#include "db/query.h"
#include "services/knowledge/hot_zones/hot_zone_tracker.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace zq;

struct HotZoneBenchDb {
  fs::path dir;
  std::optional<db::Pool> pool;

  explicit HotZoneBenchDb(int zones) {
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    auto opened = db::Pool::open(db::DBService::base_connect_options(dir));
    if (!opened || !db::run_migrations(*opened)) throw std::runtime_error("database");
    pool.emplace(std::move(*opened));
    // One statement fills the project, as the agents' reads would over time.
    auto filled = db::execute(*pool,
                              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
                              " INSERT INTO hot_zones (project_id, file_path, access_count, modify_count)"
                              " SELECT 'bench', 'src/file_' || i || '.rs', i % 7, i % 3 FROM n",
                              zones);
    if (!filled) throw std::runtime_error("zones");
  }
  ~HotZoneBenchDb() {
    pool.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

HotZoneBenchDb& hot_zone_bench_db(int zones) {
  static std::map<int, std::unique_ptr<HotZoneBenchDb>> dbs;
  auto& slot = dbs[zones];
  if (!slot) slot = std::make_unique<HotZoneBenchDb>(zones);
  return *slot;
}

void BM_HotZoneTrackAccess(benchmark::State& state) {
  auto& d = hot_zone_bench_db(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto heat = services::hot_zones::HotZoneTracker::track_access(*d.pool, "bench", "src/file_1.rs");
    if (!heat) throw std::runtime_error(heat.error().message);
    benchmark::DoNotOptimize(heat);
  }
}
BENCHMARK(BM_HotZoneTrackAccess)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HotZoneRecordAccessAlone(benchmark::State& state) {
  auto& d = hot_zone_bench_db(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto done = db::models::HotZone::record_access(*d.pool, "bench", "src/file_1.rs");
    if (!done) throw std::runtime_error(done.error().message());
  }
}
BENCHMARK(BM_HotZoneRecordAccessAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
