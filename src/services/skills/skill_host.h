// The skill-host handle: the running skill host's manager, or nothing while
// no skill host runs. Whoever starts the skill host installs its manager;
// hook announcements take a reference under the read lock and call it after
// releasing the lock, so no lock is held across a wait. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace zq::services::skills {

class SkillHostManager {
 public:
  virtual ~SkillHostManager() = default;
  // Sends "hooks.emit" {hookName, event, context}; the host's result, or the error's text.
  virtual boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> emit_hook(
      const std::string& hook_name, const nlohmann::ordered_json& event, const nlohmann::ordered_json& context) = 0;
};

class SkillHostHandle {
 public:
  std::shared_ptr<SkillHostManager> manager() const {
    std::shared_lock lock(mutex_);
    return manager_;
  }
  void install(std::shared_ptr<SkillHostManager> manager) {
    std::unique_lock lock(mutex_);
    manager_ = std::move(manager);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<SkillHostManager> manager_;  // guarded by mutex_; null while no skill host runs
};

}  // namespace zq::services::skills
