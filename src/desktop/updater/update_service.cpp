/*
 * Takes an update from check to installation and reports the outcome to the windows as events. The
 * background and the manual check follow the same path: choose a source, list its endpoints, build
 * an updater, ask it for a release and pass a found one to the shared download step. They differ
 * at the ends: the background check turns check failures into events and leaves a forced update to
 * the user, while the manual one returns them to its caller and installs without reading the force
 * flag. One stop source carries the quit signal into the updaters built here.
 */
#include "desktop/updater/update_service.h"

#include "desktop/task_runner.h"
#include "desktop/updater/update_log.h"
#include "desktop/updater/update_records.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace zq::desktop::updater {

using nlohmann::json;

namespace {

// ["https://…", "https://…"]
std::string endpoint_text(const std::vector<std::string>& endpoints) {
  std::vector<std::string> quoted;
  // dump() adds the quotes and escapes what is inside them, so an endpoint holding a quote stays
  // one readable item.
  for (const auto& e : endpoints) quoted.push_back(json(e).dump());
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// The payload keys keep the order the web UI documents.
using ordered_json = nlohmann::ordered_json;

// `forced` comes from the caller, not from the release: the manual check passes false even for a
// forced one. Missing notes are sent as null, so the key is there either way.
ordered_json available_payload(const Update& update, bool forced) {
  ordered_json payload = ordered_json::object();
  payload["version"] = update.version;
  payload["notes"] = update.notes ? ordered_json(*update.notes) : ordered_json(nullptr);
  payload["current_version"] = update.current_version;
  payload["force_update"] = forced;
  return payload;
}

// The empty label addresses every window. A failed send is logged and goes no further, so an
// update carries on even when no window hears of it.
void emit_all(shell::WindowShell& shell, std::string_view event, const std::string& payload) {
  if (auto sent = shell.emit("", event, payload); !sent)
    update_log()->warn("Failed to send {}: {}", event, sent.error());
}

}  // namespace

UpdateSource UpdateService::choose_source() const {
  // The locale goes in as a callback for the case that the probes do not settle the choice. An
  // unset locale function counts as an empty locale.
  return select_best_source(settings_.urls, settings_.http,
                            [this] { return locale_based_source(settings_.locale ? settings_.locale() : ""); });
}

UpdaterConfig UpdateService::config_for(const std::vector<std::string>& endpoints) const {
  return UpdaterConfig{endpoints,      settings_.public_key, settings_.platform_keys, settings_.current_version,
                       settings_.tree, settings_.program,    settings_.http,          settings_.max_download_bytes,
                       quitting_.get_token()};
}

void UpdateService::schedule_update_checks(shell::WindowShell& shell, std::stop_token stop) {
  // An update could never be verified: asking would only spend the user's bandwidth.
  if (settings_.public_key.empty()) {
    update_log()->info("Update checks are off: this build has no update signing key");
    return;
  }
  // Passes the caller's stop on to quitting_, whose token the running check and download hold. If
  // the stop was requested before this line, the callback runs right here. A stop source cannot be
  // reset, so later checks of this service are cancelled too.
  const std::stop_callback quit(stop, [this] { quitting_.request_stop(); });
  if (!sleep_for(stop, settings_.first_check)) return;
  // The pause begins when a check ends: with a period of 60 minutes, a check taking 10 puts 70
  // minutes between two starts.
  do {
    check_and_install_update(shell);
  } while (sleep_for(stop, settings_.period));
}

void UpdateService::check_and_install_update(shell::WindowShell& shell) {
  const auto log = update_log();
  const auto& current = settings_.current_version.empty() ? std::string("unknown") : settings_.current_version;
  log->info("Checking for updates... (current version: {})", current);
  const auto source = choose_source();
  const auto endpoints = endpoints_for_source(source, settings_.urls);
  const auto endpoints_text = endpoint_text(endpoints);
  log->info("Using update source: {}, endpoints: {}", source_name(source), endpoints_text);

  auto updater = UpdaterComponent::build(config_for(endpoints));
  if (!updater) {
    log->error("Updater build failed: {} (endpoints: {})", updater.error(), endpoints_text);
    emit_all(shell, "update-error", json(updater.error()).dump());
    return;
  }
  auto found = updater->check();
  // Must come before the result is read: a cancelled check is a failed one, and would otherwise
  // reach the windows as an update-error.
  if (quitting_.stop_requested()) {
    log->info("Update check cancelled: the application is quitting");
    return;
  }
  if (!found) {
    const auto& error = found.error();
    // The kind of failure is told by words in a lower-case copy, so "Connection refused" matches
    // "connect". Signature words are tried first and win if both kinds occur. The kind changes
    // just the log line; the event carries the error as it came.
    std::string lower = error;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.contains("signature") || lower.contains("verify")) {
      log->error("Update signature verification failed: {}. Please check that the public key in the application's "
                 "configuration matches the key the update was signed with.",
                 error);
    } else if (lower.contains("timeout") || lower.contains("connect")) {
      log->error("Update check failed due to network issue: {}. Source: {}, endpoints: {}", error,
                 source_name(source), endpoints_text);
    } else {
      log->error("Failed to check for updates: {}. Source: {}, endpoints: {}", error, source_name(source),
                 endpoints_text);
    }
    emit_all(shell, "update-error", json(error).dump());
    return;
  }
  // Two layers: the outer one is empty on an error, the inner one when there is nothing newer.
  // Both are known to be filled before `**found` below.
  if (!*found) {
    log->info("No updates available, current version is latest");
    emit_all(shell, "update-not-available", "null");
    return;
  }
  const auto& update = **found;
  log->info("Update available: {} -> {}", update.current_version, update.version);
  const auto meta = fetch_update_meta(endpoints.front(), settings_.http);
  log->info("Update metadata: {}", debug_text(meta));
  if (meta.force_update) {
    // min_version is added after the shared fields and so comes last in the text. The background
    // check stops after this event; the installation is left to check_for_updates, which does not
    // look at the flag.
    auto payload = available_payload(update, true);
    payload["min_version"] = meta.min_version ? ordered_json(*meta.min_version) : ordered_json(nullptr);
    emit_all(shell, "update-available", payload.dump());
    log->info("Force update required - waiting for user to trigger install");
    return;
  }
  log->info("Normal update: silently downloading version {}", update.version);
  download_and_install(shell, *updater, update);
}

std::expected<bool, std::string> UpdateService::check_for_updates(shell::WindowShell& shell) {
  if (settings_.public_key.empty()) return std::unexpected("updates are off: this build has no update signing key");
  const auto log = update_log();
  const auto endpoints = endpoints_for_source(choose_source(), settings_.urls);
  auto updater = UpdaterComponent::build(config_for(endpoints));
  // Failures up to this point go back to the caller alone, without an event.
  if (!updater) return std::unexpected(updater.error());
  auto found = updater->check();
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    log->info("Manual check: no updates available");
    emit_all(shell, "update-not-available", "null");
    return false;
  }
  const auto& update = **found;
  log->info("Manual update triggered, downloading version {}...", update.version);
  emit_all(shell, "update-available", available_payload(update, false).dump());
  // Failures from here on are events, not return values: true means that a newer release was
  // found, even if its download then fails.
  download_and_install(shell, *updater, update);
  return true;
}

void UpdateService::download_and_install(shell::WindowShell& shell, const UpdaterComponent& updater,
                                         const Update& update) {
  // Taken after the check, so checks may overlap and just the downloads wait for each other.
  std::lock_guard lock(install_mu_);
  const auto log = update_log();
  log->info("Starting silent update download...");
  UpdateProgress progress;
  auto done = updater.download_and_install(
      update,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        // `length` is the size of the piece that just arrived, so the pieces are added up: 512 and
        // then 1536 of 2048 report 25.0 and then 100.0.
        progress.downloaded += length;
        progress.total = total.value_or(0);
        emit_all(shell, "update-progress", update_progress_json(progress));
      },
      [&] { log->info("Update downloaded. Verifying its signature and installing it."); });
  // Needs both conditions: an installation that finished before the stop took effect is still
  // reported as ready.
  if (!done && quitting_.stop_requested()) {
    log->info("Update download cancelled: the application is quitting");
    return;
  }
  if (!done) {
    log->error("Failed to download/install update: {}", done.error());
    emit_all(shell, "update-error", json(done.error()).dump());
    return;
  }
  log->info("Update downloaded and installed successfully");
  // Only now is the update ready: verified and in place for the restart.
  log->info("Update downloaded and ready. Waiting for user to restart.");
  emit_all(shell, "update-ready", "null");
}

void UpdateService::restart_to_apply_update(shell::WindowShell& shell) {
  update_log()->info("User requested restart to apply update");
  // `program` has to be relative to the tree, since joining an absolute path would drop the tree.
  // Without a tree the shell is given an empty string.
  shell.restart(settings_.tree.empty() ? std::string() : (settings_.tree / settings_.program).string());
}

}  // namespace zq::desktop::updater
