/*
 * Builds one POST per event and hands it to a task group, so the caller does not wait for the
 * network. The blocking pool runs the request, and the outcome is logged without a retry. Copies
 * of a service share the group, so stopping it through one copy stops it for all of them.
 */
#include "services/app/analytics/analytics.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

#include "services/app/analytics/event_body.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::services::analytics {

namespace {

// Both parameters are taken by value because the coroutine outlives the call to track_event that
// started it.
utils::awaitable<void> send(utils::http::Request request, std::string event) {
  // GCC 12 destroys some temporaries of a co_await expression twice: the
  // awaitable is held in a local first.
  auto op = utils::run_blocking([request = std::move(request)] { return utils::http::send(request); });
  auto response = co_await std::move(op);
  // No response at all is reported apart from a response outside 200 to 299, which is logged with
  // its status and body.
  if (!response) {
    spdlog::error("Error sending event '{}': {}", event, response.error());
  } else if (response->status >= 200 && response->status < 300) {
    spdlog::debug("Event '{}' sent successfully", event);
  } else {
    spdlog::error("Failed to send event. Status: {}. Response: {}", response->status_text(), response->body);
  }
}

}  // namespace

std::optional<AnalyticsConfig> AnalyticsConfig::from_env() {
  auto key = utils::env::get("POSTHOG_API_KEY");
  // An unset variable and one with invalid UTF-8 give the same result; an empty value passes both
  // tests.
  if (!key || !utils::is_valid_utf8(*key)) return std::nullopt;
  auto endpoint = utils::env::get("POSTHOG_API_ENDPOINT");
  if (!endpoint || !utils::is_valid_utf8(*endpoint)) return std::nullopt;
  return AnalyticsConfig{std::move(*key), std::move(*endpoint)};
}

AnalyticsService::AnalyticsService(AnalyticsConfig config, utils::Executor executor)
    : config_(std::move(config)), executor_(std::move(executor)) {}

void AnalyticsService::track_event(const std::string& user_id, const std::string& event,
                                   const nlohmann::ordered_json* properties) const {
  utils::http::Request request;
  request.method = "POST";
  request.url = capture_url(config_.endpoint);
  request.headers = {{"Content-Type", "application/json"}};
  // The body is built before the task starts, so `properties` needs to stay valid only during this
  // call.
  request.body = event_body(config_.api_key, event, user_id, properties);
  request.timeout = std::chrono::seconds(30);
  tasks_->spawn(executor_, send(std::move(request), event), "analytics event");
}

utils::awaitable<void> AnalyticsService::shutdown(std::chrono::milliseconds limit) const {
  // Stopping comes before waiting, so that no new event can join the group being waited for.
  tasks_->stop();
  // Held in a local for the same compiler reason as in send().
  auto waiting = tasks_->wait(limit);
  if (!co_await std::move(waiting))
    spdlog::warn("{} analytics events still being sent {} ms after the stop", tasks_->size(), limit.count());
}

void track_if_analytics_allowed(const config::SharedConfig& settings, const AnalyticsService* service,
                                const std::string& user_id, const std::string& event,
                                const nlohmann::ordered_json* properties) {
  if (!service) return;
  // Read at each call, so a change of the setting applies from the next event on. A dropped event
  // leaves no log line.
  if (!settings.read([](const config::Config& c) { return c.analytics_enabled; })) return;
  service->track_event(user_id, event, properties);
}

}  // namespace zq::services::analytics
