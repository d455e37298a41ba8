// Starting the skill host beside the server, without waiting for it: up to
// three attempts, the plugins loaded and synced into the database, the client
// handed to the channel service, then the manager installed in the shared
// slot the skill routes read. The server never depends on it; a host that
// cannot start leaves the slot empty. Called once by the server body.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "db/pool.h"
#include "services/peers/channel/channel_service.h"
#include "services/skills/skills/plugins_config.h"
#include "services/skills/skills/skill_error.h"
#include "services/skills/skills/skill_host.h"
#include "utils/async/runtime.h"

namespace zq::desktop {

struct SkillHostStart {
  std::filesystem::path entry;  // the host's entry script
  services::skills::SkillHostTiming timing{};
  services::skills::MemoryModeReader memory_mode = services::skills::stored_memory_mode;
};

// The whole start-up; ends once the slot is filled or the start gave up.
boost::asio::awaitable<void> run_skill_host_start(utils::Executor executor, db::Pool pool,
                                                  std::shared_ptr<services::channel::ChannelService> channels,
                                                  std::shared_ptr<services::skills::SkillHostHandle> slot,
                                                  SkillHostStart start);

// Spawns run_skill_host_start with the application's entry script.
void auto_start_skill_host(const utils::Executor& executor, db::Pool pool,
                           std::shared_ptr<services::channel::ChannelService> channels,
                           std::shared_ptr<services::skills::SkillHostHandle> slot);

}  // namespace zq::desktop
