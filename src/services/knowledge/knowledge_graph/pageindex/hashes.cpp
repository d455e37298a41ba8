/*
 * Computes the digests that decide what in an index is out of date. Content hashes depend on bytes
 * alone, while node ids mix in the module id and path, so a moved file keeps its hash but gets new
 * ids. Both freshness checks load the manifest, index its recorded hashes by path or module id,
 * and count whatever is not recorded as stale.
 */
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"

#include <map>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;

std::string compute_file_content_hash(const fs::path& repo_root, std::string_view relative_path) {
  auto bytes = utils::read_file(repo_root / std::string(relative_path));
  // Distinct from an empty file, whose result still has the "sha256:" prefix and a digest.
  if (!bytes) return {};
  return "sha256:" + utils::sha256_hex(*bytes);
}

std::string compute_module_hash(const fs::path& repo_root, const ModuleInfo& module) {
  utils::Sha256 stream;
  // Contents are fed in without their paths, so renaming a file changes nothing, but reordering
  // the list can change the hash.
  for (const auto& file : module.source_files)
    if (auto bytes = utils::read_file(repo_root / file)) stream.update(*bytes);
  return "sha256:" + stream.hex();
}

std::string short_hash(std::string_view text) { return utils::sha256_hex(text).substr(0, 8); }

std::string file_node_id(std::string_view module_id, std::string_view file_path) {
  std::string input(module_id);
  // The NUL marks where the id ends; without it "ab" + "c" and "a" + "bc" would hash alike.
  input.push_back('\0');
  input.append(file_path);
  return short_hash(input);
}

std::string symbol_node_id(std::string_view file_node_id, std::string_view name, std::string_view kind) {
  std::string input(file_node_id);
  input.push_back('\0');
  input.append(name);
  input.push_back('\0');
  input.append(kind);
  return short_hash(input);
}

std::string symbol_signature_hash(const SkeletonSymbol& symbol) {
  // The fallback is for an absent signature only; a present but empty one is hashed as empty text.
  return short_hash(symbol.signature ? *symbol.signature : symbol.kind + " " + symbol.name);
}

std::expected<FreshnessCheckResult, std::string> check_freshness(
    const fs::path& index_dir, const std::vector<std::pair<std::string, std::string>>& files) {
  auto manifest = load_existing_manifest(index_dir);
  if (!manifest) return std::unexpected(std::string("No manifest found in index directory"));
  std::map<std::string, std::string, std::less<>> recorded;
  for (const auto& module : manifest->modules)
    for (const auto& entry : module.file_entries) recorded[entry.file_path] = entry.content_hash;
  FreshnessCheckResult result;
  // Results keep the order of `files`, and a path given twice is judged and listed twice.
  for (const auto& [path, hash] : files) {
    auto it = recorded.find(path);
    (it != recorded.end() && it->second == hash ? result.fresh_files : result.stale_files).push_back(path);
  }
  return result;
}

FreshnessReport check_module_freshness(const fs::path& repo_root, const fs::path& index_dir) {
  auto modules = discover_modules(repo_root);
  auto manifest = load_existing_manifest(index_dir);
  FreshnessReport report;
  report.has_manifest = manifest.has_value();
  std::map<std::string, std::string> recorded;
  if (manifest)
    for (const auto& m : manifest->modules) recorded[m.name] = m.file_hash;
  report.total_modules = modules.size();
  for (const auto& module : modules) {
    // Without a manifest `recorded` is empty, so all modules are stale. The lookup comes first, so
    // a module's files are hashed only if there is a recorded hash to compare.
    auto it = recorded.find(module.id);
    if (it != recorded.end() && it->second == compute_module_hash(repo_root, module))
      ++report.fresh_modules;
    else
      report.stale_module_ids.push_back(module.id);
  }
  report.stale_modules = report.stale_module_ids.size();
  return report;
}

}  // namespace zq::services::knowledge_graph::pageindex
