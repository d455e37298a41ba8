// The skill-host slot: the running skill host's manager, or nothing until the
// start-up installs one (once). Readers take a reference to the manager and
// hold it, not the lock, for as long as they use it. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zq::services::skills {

class SkillHostManager;  // services/skills/skills/skill_host_manager.h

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
