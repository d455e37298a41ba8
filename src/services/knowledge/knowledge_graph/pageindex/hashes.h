// The hashes that make PageIndex rebuilds incremental: file content and
// module hashes ("sha256:" + 64 hex digits), short hashes for node ids and
// signature fingerprints (8 hex digits), and the freshness checks that compare
// the sources with the manifest. Read the file system; keep no state.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/knowledge/knowledge_graph/skeleton.h"
#include "services/knowledge/knowledge_graph/structure.h"

namespace zq::services::knowledge_graph::pageindex {

struct FreshnessCheckResult {
  std::vector<std::string> stale_files;
  std::vector<std::string> fresh_files;
};
BOOST_DESCRIBE_STRUCT(FreshnessCheckResult, (), (stale_files, fresh_files))

struct FreshnessReport {
  bool has_manifest = false;
  std::uint64_t total_modules = 0;
  std::uint64_t fresh_modules = 0;
  std::uint64_t stale_modules = 0;
  std::vector<std::string> stale_module_ids;
};
BOOST_DESCRIBE_STRUCT(FreshnessReport, (),
                      (has_manifest, total_modules, fresh_modules, stale_modules, stale_module_ids))

// Empty when the file cannot be read.
std::string compute_file_content_hash(const std::filesystem::path& repo_root, std::string_view relative_path);
// Over the readable source files in list order; unreadable ones are left out.
std::string compute_module_hash(const std::filesystem::path& repo_root, const ModuleInfo& module);

std::string short_hash(std::string_view text);
// short_hash of module id, NUL, path.
std::string file_node_id(std::string_view module_id, std::string_view file_path);
// short_hash of file node id, NUL, name, NUL, kind.
std::string symbol_node_id(std::string_view file_node_id, std::string_view name, std::string_view kind);
// short_hash of the signature, or of "kind name" without one.
std::string symbol_signature_hash(const SkeletonSymbol& symbol);

// Error "No manifest found in index directory" without a readable manifest.
std::expected<FreshnessCheckResult, std::string> check_freshness(
    const std::filesystem::path& index_dir, const std::vector<std::pair<std::string, std::string>>& files);

FreshnessReport check_module_freshness(const std::filesystem::path& repo_root, const std::filesystem::path& index_dir);

}  // namespace zq::services::knowledge_graph::pageindex
