// Starting the skill host beside the server, without waiting for it: it fills
// the shared slot the skill routes read, and the server never depends on it.
// Called once by the server body after the services exist. Until the skill
// host is built nothing starts and the slot stays empty.
#pragma once

#include "services/skills/skill_host.h"
#include "utils/runtime.h"

#include <memory>

namespace zq::desktop {

void auto_start_skill_host(const utils::Executor& executor, std::shared_ptr<services::skills::SkillHostHandle> slot);

}  // namespace zq::desktop
