// The sign-ins waiting for their browser callback, by hand-off id, in memory
// only: the sign-in start inserts one, its completion takes it. Thread-safe;
// the lock is held for one map operation.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "utils/uuid.h"

namespace zq::services::auth {

struct PendingHandoff {
  std::string provider;      // as posted to the sign-in start
  std::string app_verifier;  // the secret whose challenge the shared API holds
};

class OAuthHandoffs {
 public:
  // Replaces an entry with the same id.
  void insert(const utils::Uuid& id, PendingHandoff handoff) {
    std::unique_lock lock(mutex_);
    handoffs_.insert_or_assign(id, std::move(handoff));
  }
  std::optional<PendingHandoff> take(const utils::Uuid& id) {
    std::unique_lock lock(mutex_);
    auto node = handoffs_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }

 private:
  std::shared_mutex mutex_;
  std::map<utils::Uuid, PendingHandoff> handoffs_;  // guarded by mutex_
};

}  // namespace zq::services::auth
