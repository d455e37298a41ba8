/*
 * Supplies the default scan settings, turns a session row into a progress report and words the
 * scan errors. The report's error count comes from parsing the session's stored errors text.
 */
#include "services/knowledge/full_scan/scan_config.h"

#include <nlohmann/json.hpp>

namespace zq::services::full_scan {

// The size limit is 1 MiB (1024 * 1024 bytes). Values are positional, so their order must follow
// the struct's fields.
ScanConfig ScanConfig::defaults() {
  // ".sqlx" is where the SQL toolkit keeps its offline query data, the name
  // file discovery already skips.
  return ScanConfig{1048576,
                    {"node_modules", "target", ".git", "dist", "build", ".next", "__pycache__", ".venv", "vendor",
                     ".sqlx"},
                    {".rs", ".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".java", ".c", ".cpp", ".h", ".hpp",
                     ".swift", ".kt", ".sql", ".md", ".yaml", ".yml", ".toml", ".json", ".html", ".css", ".scss", ".sh"},
                    50,
                    4,
                    true};
}

std::uint64_t count_scan_errors(const std::string& errors) {
  // The `false` turns exceptions off: malformed text yields a discarded value, counted as 0.
  auto value = nlohmann::json::parse(errors, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return 0;
  // One element of another type voids the whole count: `["a","b"]` gives 2, `["a",1]` gives 0.
  for (const auto& e : value)
    if (!e.is_string()) return 0;
  return value.size();
}

ScanProgress ScanProgress::from_session(const db::models::ScanSession& s) {
  ScanProgress p{s.id,
                 s.status,
                 s.total_files,
                 s.processed_files,
                 s.total_chunks,
                 s.embeddings_generated,
                 s.summaries_generated,
                 s.total_modules,
                 s.processed_modules,
                 s.last_processed_path,
                 0.0,
                 count_scan_errors(s.errors),
                 std::nullopt};
  // Files and modules weigh the same: 40 of 80 files and 5 of 20 modules give 45 / 100, or 45
  // percent.
  const double total = static_cast<double>(s.total_files) + static_cast<double>(s.total_modules);
  if (total >= 1.0)
    p.progress_percent =
        (static_cast<double>(s.processed_files) + static_cast<double>(s.processed_modules)) / total * 100.0;
  return p;
}

// `std::visit` needs an overload for each alternative, so a new error kind without a text does not
// compile.
std::string ScanError::message() const {
  struct Texts {
    std::string operator()(const Database& e) const { return "Database error: " + e.error.message(); }
    std::string operator()(const SessionNotFound& e) const { return "Scan session not found: " + e.id; }
    std::string operator()(const AlreadyRunning&) const { return "Scan already running for this project"; }
    std::string operator()(const NotResumable& e) const {
      return "Scan session is not in a resumable state: " + e.detail;
    }
  };
  return std::visit(Texts{}, kind_);
}

}  // namespace zq::services::full_scan
