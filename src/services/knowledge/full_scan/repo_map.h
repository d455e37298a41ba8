// The repository map: a client's per-file outline of a repository (language,
// symbols, line count, importance) with the totals and time stamp the server
// adds. Nothing is stored. Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::full_scan {

struct RepoMapSymbol {
  std::string name;
  std::string kind;
  std::uint64_t line = 0;
  std::string visibility;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RepoMapSymbol, (), (name, kind, line, visibility))

struct RepoMapEntry {
  std::string file_path;
  std::optional<std::string> language;
  std::vector<RepoMapSymbol> symbols;
  std::uint64_t line_count = 0;
  double importance_score = 0.0;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RepoMapEntry, (), (file_path, language, symbols, line_count, importance_score))

struct RepoMap {
  std::string workspace_dir;
  std::uint64_t total_files = 0;
  std::uint64_t total_symbols = 0;
  std::vector<RepoMapEntry> entries;
  std::string generated_at;  // RFC 3339, "+00:00"
};
BOOST_DESCRIBE_STRUCT(RepoMap, (), (workspace_dir, total_files, total_symbols, entries, generated_at))

struct FullScanOrchestrator {
  // The entries unchanged, with their counts and the current time.
  static RepoMap build_repo_map(std::string workspace_dir, std::vector<RepoMapEntry> entries);
};

}  // namespace zq::services::full_scan
