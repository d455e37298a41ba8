// AttemptRouting: what the attempt start asks before the first run of an
// attempt: which agent profile runs (an automatic profile may be routed to
// another provider), the model and scenario its token usage is recorded
// under, and the project context put in front of the agent's prompt. It only
// advises: it never fails the start. Until model routing exists
// `RequestedProfile` stands in. Implementations are thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "db/models/task.h"
#include "db/pool.h"
#include "executors/profile_id.h"
#include "services/container/token_recording_hint.h"

namespace zq::services::container {

struct RoutedStart {
  executors::ExecutorProfileId profile;
  std::optional<TokenRecordingHint> token_hint;
  std::optional<std::string> context;  // put directly in front of the task prompt
};

class AttemptRouting {
 public:
  virtual ~AttemptRouting() = default;
  // Logs its own problems.
  virtual boost::asio::awaitable<RoutedStart> route(const db::Pool& pool, const db::models::Task& task,
                                                    std::string_view task_prompt,
                                                    executors::ExecutorProfileId requested) = 0;
};

// The requested profile, without the router's "AUTO" variant (no agent
// configuration carries it); no hint, no context.
class RequestedProfile final : public AttemptRouting {
 public:
  boost::asio::awaitable<RoutedStart> route(const db::Pool&, const db::models::Task&, std::string_view,
                                            executors::ExecutorProfileId requested) override {
    if (requested.is_auto()) requested.variant.reset();
    co_return RoutedStart{std::move(requested), std::nullopt, std::nullopt};
  }
};

}  // namespace zq::services::container
