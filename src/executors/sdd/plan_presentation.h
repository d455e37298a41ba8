// The action of a plan an agent presents for approval: the planning mode's
// tree or plan reference when the text holds a marker, a plain plan
// otherwise. Pure; thread-safe.
#pragma once

#include <string>

#include "executors/logs/action_type.h"

namespace zq::executors::sdd {

// "sdd_plan_presentation" with the tree (first) or the plan id found in
// `plan`, else "plan_presentation"; the text is kept as `plan` in both.
logs::ActionType plan_presentation_action(const std::string& plan);

}  // namespace zq::executors::sdd
