#include "desktop/skill_host_start.h"

namespace zq::desktop {

void auto_start_skill_host(const utils::Executor&, std::shared_ptr<services::skills::SkillHostHandle>) {}

}  // namespace zq::desktop
