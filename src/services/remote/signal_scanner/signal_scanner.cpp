/*
 * Runs one scheduled scan of a monitor: load it, find the local backend's address, call the
 * matching skill tool, drop results already stored, apply the severity rules and store the rest as
 * events. `handle` drives these steps and moves the blocking ones off its own thread, awaiting
 * each before the next. Once an enabled monitor is loaded, each path stamps its last scan time,
 * also when no address is found or the call fails. Earlier exits leave that time alone.
 */
#include "services/remote/signal_scanner/signal_scanner.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <set>

#include "db/models/signal_event.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"
#include "utils/text/charset.h"
#include "utils/values/time.h"

namespace zq::services::signal_scanner {

using boost::asio::awaitable;
using cron::CronRunResult;
using cron::CronRunStatus;
using db::models::SignalEvent;
using db::models::SignalMonitor;

namespace {

// This and the next two records are the JSON bodies of an ok outcome. A skipped run counts as ok
// and gives its reason.
struct SignalScannerDisabled {
  bool skipped = true;
  std::string reason = "Monitor is disabled";
};
BOOST_DESCRIBE_STRUCT(SignalScannerDisabled, (), (skipped, reason))

struct SignalScannerUnaddressed {
  std::string monitor_id;
  bool skipped = true;
  std::string reason = "Backend URL not resolvable for skill tool call";
};
BOOST_DESCRIBE_STRUCT(SignalScannerUnaddressed, (), (monitor_id, skipped, reason))

struct SignalScannerDone {
  std::string monitor_id;
  std::string monitor_type;
  std::string scanned_at;
  std::uint64_t events_found = 0;
};
BOOST_DESCRIBE_STRUCT(SignalScannerDone, (), (monitor_id, monitor_type, scanned_at, events_found))

CronRunResult signal_scanner_ok(std::string result) {
  return CronRunResult{CronRunStatus::ok, std::move(result), std::nullopt};
}

CronRunResult signal_scanner_error(std::string message) {
  return CronRunResult{CronRunStatus::error, std::nullopt, std::move(message)};
}

// The scan value of a success reply: the envelope's `data`, or its "result"
// when it has one; an empty object when the body has no `data`.
std::vector<ScanResult> signal_scanner_results(const utils::json::Node& body) {
  // `data` and `scan` below are pointers into `body` or into this local, so it has to live until
  // the read at the end.
  const utils::json::Node empty_object = [] {
    utils::json::Node n;
    n.kind = utils::json::Node::Kind::object;
    return n;
  }();
  const utils::json::Node* data = body.kind == utils::json::Node::Kind::object ? body.find("data") : nullptr;
  if (!data) data = &empty_object;
  // Both {"data":{"result":{"results":[]}}} and {"data":{"results":[]}} lead to the same value. A
  // reply that is not an object ends at the empty object and so yields no results.
  const utils::json::Node* scan = data->kind == utils::json::Node::Kind::object ? data->find("result") : nullptr;
  if (!scan) scan = data;
  auto read = utils::json::from_node<SkillScanResponse>(*scan);
  // A scan value of the wrong shape gives an empty list, which the caller cannot tell from a scan
  // that found nothing.
  if (!read) return {};
  return std::move(read->results);
}

}  // namespace

std::optional<std::string> SignalScannerHandler::resolve_base_url() {
  if (auto url = utils::env::get("ZELQO_BACKEND_URL")) return url;
  const std::string host = utils::env::get("HOST").value_or("127.0.0.1");
  if (auto port_text = utils::env::backend_port_text()) {
    // Port text that does not parse is passed over, and the port file is tried next.
    if (auto port = utils::parse_port(*port_text)) return fmt::format("http://{}:{}", host, *port);
  }
  auto port = utils::read_port_file("zelqo");
  if (!port) {
    spdlog::warn("Cannot resolve backend URL for skill tool call error={}", port.error().message());
    return std::nullopt;
  }
  return fmt::format("http://{}:{}", host, *port);
}

std::expected<std::vector<ScanResult>, std::string> SignalScannerHandler::call_skill_scanner(
    const std::string& base_url, const SignalMonitor& monitor) const {
  // The monitor's type selects the tool: type "x" calls "scan_x".
  const std::string tool_name = "scan_" + monitor.monitor_type;
  // A stored configuration that is not valid JSON is sent as an empty object rather than stopping
  // the scan.
  auto config = utils::json::parse_ordered(monitor.config_json);
  // The JSON library turns a list of pairs that start with a string into an object. The dump below
  // replaces invalid UTF-8, where its default handler would throw.
  nlohmann::ordered_json body{
      {"tool_name", tool_name},
      {"params",
       {{"config", config ? std::move(*config) : nlohmann::ordered_json::object()},
        {"monitor_type", monitor.monitor_type},
        {"monitor_id", monitor.id}}}};
  // The configuration may hold the watched source's credentials: it goes to
  // this machine only, never through a proxy.
  utils::http::Request request{.method = "POST",
                                     .url = base_url + "/api/skills/tools/execute",
                                     .headers = {{"Content-Type", "application/json"}},
                                     .body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                                     .timeout = request_limit_,
                                     .head_timeout = std::chrono::milliseconds{0},
                                     .direct = true};
  utils::authorize_local_api(request);
  auto response = utils::http::send(request);
  // Covers only a call that got no reply; a reply with an error status is handled further down.
  if (!response) return std::unexpected("HTTP request to skill tool failed: " + response.error());
  if (response->status >= 200 && response->status <= 299) {
    auto parsed = utils::json::parse(response->body);
    if (!parsed) return std::unexpected("Failed to parse skill tool response: " + parsed.error());
    return signal_scanner_results(*parsed);
  }
  const std::string text = utils::decode_text(response->body, response->content_type);
  // Decided by the text, whatever the status outside 200 to 299, and with case respected. The
  // empty list is a success to `handle`, so the run ends as ok with zero events.
  if (text.find("not found") != std::string::npos || text.find("not started") != std::string::npos) {
    spdlog::info("Skill tool not available, skipping scan tool_name={}", tool_name);
    return std::vector<ScanResult>{};
  }
  return std::unexpected("Skill tool returned status " + response->status_text() + ": " + text);
}

std::vector<ScanResult> SignalScannerHandler::deduplicate(const db::Pool& pool, std::string_view monitor_id,
                                                          std::vector<ScanResult> results) {
  // Nothing to compare, so the database is not read.
  if (results.empty()) return results;
  auto stored = SignalEvent::find_by_monitor(pool, monitor_id);
  // When the stored events cannot be read, the results pass through unfiltered.
  if (!stored) return results;
  std::set<std::string, std::less<>> seen;
  for (const auto& e : *stored) seen.insert(e.source_ref);
  // Compares with stored events only, not results with each other: with "a" stored, a scan of "a",
  // "b", "b" keeps both "b" entries.
  std::erase_if(results, [&](const ScanResult& r) { return seen.contains(r.source_ref); });
  return results;
}

// Returns the time even when the write fails, so a finished run can always report when it scanned.
std::string SignalScannerHandler::update_last_scan_at(const db::Pool& pool, std::string_view monitor_id) {
  std::string now = utils::format_rfc3339_offset(utils::now_utc());
  db::models::UpdateSignalMonitor form;
  form.last_scan_at = now;
  auto updated = SignalMonitor::update(pool, monitor_id, form);
  if (!updated) spdlog::warn("Failed to update last_scan_at monitor_id={} error={}", monitor_id, updated.error().message());
  return now;
}

awaitable<CronRunResult> SignalScannerHandler::handle(db::models::CronJob job) {
  auto payload = utils::json::from_json<SignalScannerPayload>(job.payload_json);
  if (!payload) co_return signal_scanner_error("Invalid payload: " + payload.error().to_string());
  const std::string monitor_id = payload->monitor_id;
  const db::Pool& pool = pool_;

  // The lambdas in this coroutine capture its locals by reference. That holds because each one is
  // awaited here, which keeps the coroutine's frame alive until the work is done.
  auto finding = utils::run_blocking([&] { return SignalMonitor::find_by_id(pool, monitor_id); });
  auto found = co_await std::move(finding);
  if (!found) co_return signal_scanner_error("DB error: " + found.error().message());
  // Two layers: the outer value says whether the query worked, the inner one whether a row exists.
  if (!*found) co_return signal_scanner_error("Monitor not found: " + monitor_id);
  const SignalMonitor monitor = std::move(**found);
  if (!monitor.enabled) co_return signal_scanner_ok(utils::json::to_json(SignalScannerDisabled{}));

  spdlog::info("Signal scanner tick \u2014 scanning via skill tool monitor_id={} monitor_type={} name={}", monitor.id,
               monitor.monitor_type, monitor.name);
  // May read the port file, hence not on the coroutine's own thread.
  auto resolving = utils::run_blocking([] { return resolve_base_url(); });
  const auto base_url = co_await std::move(resolving);
  if (!base_url) {
    auto writing = utils::run_blocking([&] { return update_last_scan_at(pool, monitor.id); });
    co_await std::move(writing);
    co_return signal_scanner_ok(utils::json::to_json(SignalScannerUnaddressed{monitor.id}));
  }

  // Up to 120 s: never on the pool the routes' database calls wait on.
  auto calling = utils::run_long_blocking([&] { return call_skill_scanner(*base_url, monitor); });
  auto scanned = co_await std::move(calling);
  // The scan time is written before the error is returned, so a failed attempt moves it forward as
  // well.
  if (!scanned) {
    spdlog::warn("Skill scanner error monitor_id={} error={}", monitor.id, scanned.error());
    auto writing = utils::run_blocking([&] { return update_last_scan_at(pool, monitor.id); });
    co_await std::move(writing);
    co_return signal_scanner_error("Scan error: " + scanned.error());
  }

  // All remaining database work runs as one blocking job. Duplicates go first, so the rules see
  // only results that will be stored.
  auto storing = utils::run_blocking([&] {
    std::vector<ScanResult> results = deduplicate(pool, monitor.id, std::move(*scanned));
    // Rules that cannot be read are skipped as a whole, and the tool's suggested severities stay.
    if (auto rules = utils::json::from_json<ClassificationRules>(monitor.classification_rules_json))
      classify_results(results, *rules);
    // Each insert stands alone: a failure is logged and the loop goes on to the next result.
    for (const auto& r : results) {
      db::models::CreateSignalEvent form;
      form.monitor_id = monitor.id;
      form.event_type = r.event_type;
      form.source_ref = r.source_ref;
      form.title = r.title;
      form.body = r.body;
      form.metadata_json = r.metadata_json;
      form.severity = r.suggested_severity;
      form.status = "new";
      if (auto created = SignalEvent::create(pool, form); !created)
        spdlog::warn("Failed to create signal event monitor_id={} error={}", monitor.id, created.error().message());
    }
    // A result whose insert failed still counts.
    return SignalScannerDone{monitor.id, monitor.monitor_type, update_last_scan_at(pool, monitor.id), results.size()};
  });
  // The count is taken after the duplicates are gone: five results with two already stored report
  // 3, even if one of the three inserts failed.
  const SignalScannerDone done = co_await std::move(storing);
  co_return signal_scanner_ok(utils::json::to_json(done));
}

}  // namespace zq::services::signal_scanner
