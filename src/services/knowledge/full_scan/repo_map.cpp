/*
 * Wraps a client's file outlines in a map with counts.
 */
#include "services/knowledge/full_scan/repo_map.h"

#include "utils/values/time.h"

namespace zq::services::full_scan {

RepoMap FullScanOrchestrator::build_repo_map(std::string workspace_dir, std::vector<RepoMapEntry> entries) {
  RepoMap map;
  map.workspace_dir = std::move(workspace_dir);
  // Both counts read `entries` before it is moved below: files with 3 and 4 symbols give 2 and 7.
  map.total_files = entries.size();
  for (const auto& e : entries) map.total_symbols += e.symbols.size();
  map.entries = std::move(entries);
  map.generated_at = utils::format_rfc3339_offset(utils::now_utc());
  return map;
}

}  // namespace zq::services::full_scan
