// SignalScannerHandler: the cron handler "signal_scanner", which scans the
// monitor a job names once per run: it asks the skill tool "scan_" + the
// monitor's type, over the application's own local API, what its source
// holds, drops the items already stored, classifies the rest by the
// monitor's rules, stores them as new events and records the scan time.
// Holds no state between runs; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/signal_monitor.h"
#include "db/pool.h"
#include "services/planning/cron/cron_job_handler.h"
#include "services/remote/signal_scanner/scan_records.h"

namespace zq::services::signal_scanner {

inline constexpr std::string_view kSignalScannerDescription =
    "Signal scanner \u2014 monitors external events via Skill platform tools";

// Above the skill-tool route's own 90-second bound on the skill host, so the
// route answers first; a base address that never answers ends here.
inline constexpr std::chrono::milliseconds kSkillToolRequestLimit{std::chrono::seconds(120)};

class SignalScannerHandler final : public cron::CronJobHandler {
 public:
  explicit SignalScannerHandler(db::Pool pool, std::chrono::milliseconds request_limit = kSkillToolRequestLimit)
      : pool_(std::move(pool)), request_limit_(request_limit) {}

  boost::asio::awaitable<cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return kSignalScannerDescription; }

  // The local API's base address: ZELQO_BACKEND_URL as it is, else HOST (or
  // 127.0.0.1) with the port of BACKEND_PORT or else PORT, else of the port
  // file. None, after a warning, when the port file gives no port. Reads a
  // file: call it on the blocking pool.
  static std::optional<std::string> resolve_base_url();

  // The tool's results, or the scan error text. Blocks for the request.
  std::expected<std::vector<ScanResult>, std::string> call_skill_scanner(
      const std::string& base_url, const db::models::SignalMonitor& monitor) const;

  // `results` without those whose source_ref the monitor already has an
  // event of (any status); unchanged when the stored events cannot be read.
  static std::vector<ScanResult> deduplicate(const db::Pool& pool, std::string_view monitor_id,
                                             std::vector<ScanResult> results);

  // Writes the current time as the monitor's `last_scan_at` and returns it,
  // also when the write failed.
  static std::string update_last_scan_at(const db::Pool& pool, std::string_view monitor_id);

 private:
  db::Pool pool_;  // a shared handle
  std::chrono::milliseconds request_limit_;
};

}  // namespace zq::services::signal_scanner
