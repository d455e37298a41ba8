// The catalog search of GET /api/marketplace/search over 20,000 catalog rows,
// end to end over loopback, beside the same FTS5 MATCH statement run directly
// on the same database; the ratio of the two is the cost of the route.
// Data is generated once in a temporary directory removed at exit.
#include "bench_api.h"
#include "db/fts_query.h"
#include "db/models/marketplace.h"
#include "db/query.h"
#include "db/transaction.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace zq;

// One row in 40 matches, so 500 rows do, ten times the 50 that the direct statement returns:
// ranking has more to do than fill one page.
constexpr int kMarketplaceRows = 20000;
constexpr char kMarketplaceQuery[] = "git hooks";  // both words in one row of 40

struct MarketplaceBenchData {
  fs::path root;
  std::unique_ptr<bench::BenchApi> api;

  MarketplaceBenchData() {
    std::string tmpl = (fs::temp_directory_path() / "zq-market-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    api = std::make_unique<bench::BenchApi>(root);
    // All rows go in under one transaction, which spares a commit for each of the 20,000.
    auto tx = db::Transaction::begin(api->pool());
    if (!tx) throw std::runtime_error("begin");
    for (int i = 0; i < kMarketplaceRows; ++i) {
      db::models::MarketplaceCatalogEntry e;
      e.package_id = fmt::format("pkg-{}", i);
      e.name = fmt::format("Skill {}", i);
      // Row 120 reads "Runs git hooks for module 23" and row 121 "Helps with module 24 and its
      // notes"; only the first kind holds the searched words.
      e.description = i % 40 == 0 ? fmt::format("Runs git hooks for module {}", i % 97)
                                  : fmt::format("Helps with module {} and its notes", i % 97);
      e.version = "1.0.0";
      e.author = "bench";
      e.tags = R"(["bench","tools"])";
      e.download_url = "https://example.invalid/p.xpkg";
      e.star_count = i % 1000;
      if (!db::models::MarketplaceCatalogEntry::upsert(*tx, e)) throw std::runtime_error("upsert");
    }
    if (!tx->commit()) throw std::runtime_error("commit");
  }
  ~MarketplaceBenchData() {
    // The API works on the database under root, so it goes before the directory is deleted.
    api.reset();
    fs::remove_all(root);
  }
};

// Filled by whichever benchmark asks first and shared by both, so they search the same rows. Its
// destructor runs at program exit.
MarketplaceBenchData& marketplace_bench_data() {
  static MarketplaceBenchData data;
  return data;
}

void BM_MarketplaceSearchRoute(benchmark::State& state) {
  auto& data = marketplace_bench_data();
  utils::http::Client client;
  // Holds the same words as kMarketplaceQuery, URL-encoded; change the two together, or the
  // benchmarks search for different things.
  const auto request = data.api->request("GET", "/api/marketplace/search?query=git%20hooks");
  for (auto _ : state) {
    auto r = client.send(request);
    if (!r || r->status != 200) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(r->body.size());
  }
}
// Real time, since the wait for the reply uses no CPU time on this thread.
BENCHMARK(BM_MarketplaceSearchRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MarketplaceMatchDirect(benchmark::State& state) {
  auto& data = marketplace_bench_data();
  // Built outside the loop, so the direct figure leaves out turning the words into a MATCH
  // expression.
  const std::string match = db::fts5_phrase_query(kMarketplaceQuery);
  for (auto _ : state) {
    // Best matches come first, as FTS5 ranks them lower. The columns, order and limit have to stay
    // in step with the route's statement for the ratio to show the route's cost alone.
    auto rows = db::fetch_all<db::models::MarketplaceCatalogEntry>(
        data.api->pool(),
        "SELECT mc.package_id, mc.name, mc.description, mc.version, mc.author, mc.category, mc.tags,"
        " mc.download_url, mc.repository_url, mc.icon_url, mc.star_count, mc.download_count, mc.screenshots,"
        " mc.cached_at, mc.demo_video_url, mc.media_urls, mc.open_source, mc.i18n FROM marketplace_catalog mc"
        " JOIN marketplace_catalog_fts fts ON mc.rowid = fts.rowid WHERE marketplace_catalog_fts MATCH ?"
        " ORDER BY fts.rank LIMIT 50 OFFSET 0",
        match);
    if (!rows) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(rows->size());
  }
}
BENCHMARK(BM_MarketplaceMatchDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
