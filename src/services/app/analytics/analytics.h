// Product analytics: events sent one by one to a service that speaks the
// PostHog capture API, configured only by POSTHOG_API_KEY and
// POSTHOG_API_ENDPOINT. Without both nothing exists and nothing is sent.
// `track_event` returns at once; each event is sent by its own task on the
// runtime (the request itself on the blocking pool), and its outcome reaches
// only the log. The sending tasks belong to the service: its owner's end
// (shutdown) stops them and waits for them. Copies are cheap and share those
// tasks, nothing else mutable; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/app/config/shared_config.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"

namespace zq::services::analytics {

struct AnalyticsConfig {
  std::string api_key;   // sent in every event body, never logged
  std::string endpoint;  // base address of the service

  // Both variables set (the empty text counts) and valid UTF-8, else nothing.
  static std::optional<AnalyticsConfig> from_env();
};

class AnalyticsService {
 public:
  AnalyticsService(AnalyticsConfig config, utils::Executor executor);

  // `properties` (null: none) as the caller gives them: an object gains
  // "timestamp", "version", "device" and "source"; no properties give an
  // object of just those; any other JSON value is sent as it is. For
  // "$identify" they go under "$set" unchanged.
  void track_event(const std::string& user_id, const std::string& event,
                   const nlohmann::ordered_json* properties = nullptr) const;
  // Stops the events still being sent and waits for them at most `limit`;
  // nothing is sent after it, by any copy.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit) const;
  // Events being sent.
  std::size_t sending() const { return tasks_->size(); }

 private:
  AnalyticsConfig config_;
  utils::Executor executor_;
  std::shared_ptr<utils::TaskGroup> tasks_ = std::make_shared<utils::TaskGroup>();  // shared by copies
};

// A user id and a service, for services that send events on their own.
struct AnalyticsContext {
  std::string user_id;
  AnalyticsService service;
};

// The gate most senders use: sends only while the service exists and the
// settings switch `analytics_enabled` is on, read anew for every event.
void track_if_analytics_allowed(const config::SharedConfig& settings, const AnalyticsService* service,
                                const std::string& user_id, const std::string& event,
                                const nlohmann::ordered_json* properties = nullptr);

}  // namespace zq::services::analytics
