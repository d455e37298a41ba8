// Memory search on a real database holding the chunks of a generated
// repository of 10,000 files and 10,000 unified entries, every chunk and
// entry with a 768-value embedding:
//   - the chunk text search (LIKE over text and summary, every match) beside
//     `git grep -F -l` of the same word over the same files on disk;
//   - the chunk vector search of POST /api/memory/search and the unified
//     entry vector search, which read and parse every stored vector text,
//     beside cosine similarity over the same vectors already held in memory.
// Data is generated once in a temporary directory removed at exit.
#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/memory.h"
#include "db/models/memory_entry.h"
#include "db/pool.h"
#include "db/query.h"
#include "db/transaction.h"
#include "server/routes/memory/ranking.h"
#include "utils/process/process.h"
#include "utils/values/math.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace zq;
using db::models::MemoryChunk;
using db::models::UnifiedMemoryEntry;

constexpr int kMemoryFiles = 10000;
constexpr int kMemoryEntries = 10000;
constexpr int kMemoryDims = 768;
constexpr char kMemoryWord[] = "needleword";  // in one file of 50

std::string memory_vector_text(const std::vector<float>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += fmt::format("{}{}", i ? "," : "", v[i]);
  return out + "]";
}

struct MemoryBenchData {
  fs::path dir;
  std::optional<db::Pool> pool;
  std::vector<float> query;
  std::vector<std::vector<float>> held;  // the entries' vectors, as parsed once

  MemoryBenchData() {
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    auto opened = db::Pool::open(db::DBService::base_connect_options(dir));
    if (!opened || !db::run_migrations(*opened)) throw std::runtime_error("database");
    pool.emplace(std::move(*opened));

    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    auto vector = [&] {
      std::vector<float> v(kMemoryDims);
      for (auto& x : v) x = normal(rng);
      return v;
    };
    query = vector();
    const fs::path repo = dir / "repo";
    auto tx = db::Transaction::begin(*pool);
    if (!tx) throw std::runtime_error("begin");
    for (int i = 0; i < kMemoryFiles; ++i) {
      const std::string rel = fmt::format("src/mod_{:03}/file_{}.md", i / 100, i);
      if (i % 100 == 0) fs::create_directories((repo / rel).parent_path());
      std::string text;
      for (int line = 0; line < 40; ++line)
        text += fmt::format("line {} of file {} says something about module {}\n", line, i, i % 97);
      if (i % 50 == 0) text += std::string(kMemoryWord) + "\n";
      std::ofstream(repo / rel) << text;
      db::models::ChunkUpsertData c{.id = rel, .path = rel, .source = "full_scan", .start_line = 1, .end_line = 41,
                                    .text = text, .embedding = memory_vector_text(vector()),
                                    .chunk_type = "markdown"};
      if (!MemoryChunk::upsert(*tx, c)) throw std::runtime_error("chunk");
    }
    for (int i = 0; i < kMemoryEntries; ++i) {
      held.push_back(vector());
      db::models::CreateUnifiedMemoryEntry e{.text = fmt::format("entry {}", i),
                                             .embedding = memory_vector_text(held.back())};
      if (!UnifiedMemoryEntry::create(*tx, e)) throw std::runtime_error("entry");
    }
    if (!tx->commit()) throw std::runtime_error("commit");
    run_git({"init", "-q"});
    run_git({"add", "-A"});
  }
  ~MemoryBenchData() {
    pool.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string run_git(std::vector<std::string> args) const {
    utils::SpawnOptions o;
    o.argv = {"git", "-C", (dir / "repo").string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto out = utils::run_capture(o);
    if (!out || !out->status.success()) throw std::runtime_error("git failed");
    return out->out;
  }
};

MemoryBenchData& memory_bench_data() {
  static MemoryBenchData data;
  return data;
}

void BM_MemoryChunkTextSearch(benchmark::State& state) {
  auto& d = memory_bench_data();
  for (auto _ : state) {
    auto hits = MemoryChunk::search_text(*d.pool, kMemoryWord, std::nullopt, -1);
    if (!hits || hits->size() != kMemoryFiles / 50) throw std::runtime_error("text search");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_MemoryChunkTextSearch)->Unit(benchmark::kMillisecond);

void BM_MemoryGitGrepSameWord(benchmark::State& state) {
  auto& d = memory_bench_data();
  for (auto _ : state) {
    auto out = d.run_git({"grep", "-F", "-l", kMemoryWord});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MemoryGitGrepSameWord)->Unit(benchmark::kMillisecond);

void BM_MemoryChunkVectorSearch(benchmark::State& state) {
  auto& d = memory_bench_data();
  for (auto _ : state) {
    auto candidates = MemoryChunk::find_with_embeddings(*d.pool, std::nullopt);
    if (!candidates) throw std::runtime_error("candidates");
    auto hits = server::routes::memory::rank_chunks_by_vector(std::move(*candidates), d.query, 6);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_MemoryChunkVectorSearch)->Unit(benchmark::kMillisecond);

void BM_MemoryUnifiedVectorSearch(benchmark::State& state) {
  auto& d = memory_bench_data();
  for (auto _ : state) {
    auto hits = UnifiedMemoryEntry::search_vector(*d.pool, d.query, std::nullopt, std::nullopt, 10);
    if (!hits) throw std::runtime_error("vector search");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_MemoryUnifiedVectorSearch)->Unit(benchmark::kMillisecond);

// The floor of both vector searches: the same ranking over vectors already parsed.
void BM_MemoryCosineOverHeldVectors(benchmark::State& state) {
  auto& d = memory_bench_data();
  for (auto _ : state) {
    std::vector<std::pair<std::size_t, double>> scored;
    scored.reserve(d.held.size());
    for (std::size_t i = 0; i < d.held.size(); ++i) {
      const double s = utils::cosine_similarity(d.query, d.held[i]);
      if (s > 0) scored.emplace_back(i, s);
    }
    std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.second > b.second; });
    scored.resize(std::min<std::size_t>(scored.size(), 10));
    benchmark::DoNotOptimize(scored);
  }
}
BENCHMARK(BM_MemoryCosineOverHeldVectors)->Unit(benchmark::kMillisecond);

}  // namespace
