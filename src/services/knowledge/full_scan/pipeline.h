// The full scan of a project's repositories, run as one background task per
// scan: discovery, the files chunked into memory batch by batch, then each
// repository's PageIndex built, the session row kept current throughout.
// Before each batch and each repository's PageIndex build the task reads the
// session: while it is "paused" it waits (re-reading about once a second),
// "cancelled" or "failed" end it. Its final "completed" is written only over
// "running". File work runs on the blocking pool; the statements too.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "db/db_service.h"
#include "services/knowledge/full_scan/scan_config.h"

namespace zq::services::full_scan {

struct ScanTaskInput {
  db::DBService db;
  std::string session_id;
  std::vector<std::string> repos;  // repository roots, in scan order
  ScanConfig config;
  std::chrono::milliseconds pause_poll{1000};  // how often a paused session is read again
};

// Runs the pipeline; a failure is logged, appended to the session's errors
// and ends it "failed" (failures of those writes are dropped).
boost::asio::awaitable<void> full_scan_task(ScanTaskInput input);

// The failure's text (discovery's, or a session read or write's) ends the run.
boost::asio::awaitable<std::expected<void, std::string>> run_scan_pipeline(ScanTaskInput input);

}  // namespace zq::services::full_scan
