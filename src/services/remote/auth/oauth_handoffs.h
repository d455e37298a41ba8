// The sign-ins waiting for their browser callback, by hand-off id, in memory
// only: the sign-in start inserts one, its completion takes it, and gives it
// back when its code did not redeem. One older than its lifetime is gone.
// Thread-safe; the lock is held for one map operation.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "utils/values/uuid.h"

namespace zq::services::auth {

struct PendingHandoff {
  std::string provider;      // as posted to the sign-in start
  std::string app_verifier;  // the secret whose challenge the shared API holds
  std::chrono::steady_clock::time_point started{std::chrono::steady_clock::now()};
};

class OAuthHandoffs {
 public:
  using Clock = std::chrono::steady_clock;
  explicit OAuthHandoffs(Clock::duration lifetime = std::chrono::minutes(10)) : lifetime_(lifetime) {}

  // Replaces an entry with the same id; expired entries go.
  void insert(const utils::Uuid& id, PendingHandoff handoff) {
    std::lock_guard lock(mutex_);
    std::erase_if(handoffs_, [this](const auto& entry) { return expired(entry.second); });
    handoffs_.insert_or_assign(id, std::move(handoff));
  }
  // Nothing for an unknown or expired id.
  std::optional<PendingHandoff> take(const utils::Uuid& id) {
    std::lock_guard lock(mutex_);
    auto node = handoffs_.extract(id);
    if (node.empty() || expired(node.mapped())) return std::nullopt;
    return std::move(node.mapped());
  }
  // A taken hand-off whose code did not redeem waits again, as it was.
  void give_back(const utils::Uuid& id, PendingHandoff handoff) {
    std::lock_guard lock(mutex_);
    if (!expired(handoff)) handoffs_.try_emplace(id, std::move(handoff));
  }

 private:
  bool expired(const PendingHandoff& h) const { return Clock::now() - h.started >= lifetime_; }

  const Clock::duration lifetime_;
  std::mutex mutex_;
  std::map<utils::Uuid, PendingHandoff> handoffs_;  // guarded by mutex_
};

}  // namespace zq::services::auth
