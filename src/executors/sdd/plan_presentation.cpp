/*
 * Classifies a presented plan by trying the detectors in order, the tree first, so text with both
 * markers yields the tree and no id.
 */
#include "executors/sdd/plan_presentation.h"

#include "executors/sdd/detector.h"

namespace zq::executors::sdd {

logs::ActionType plan_presentation_action(const std::string& plan) {
  if (auto tree = extract_sdd_tree_json_raw(plan)) return logs::action::SddPlanPresentation{plan, std::nullopt, std::move(*tree)};
  if (auto id = extract_sdd_plan_id(plan)) return logs::action::SddPlanPresentation{plan, std::move(*id), std::nullopt};
  return logs::action::PlanPresentation{plan};
}

}  // namespace zq::executors::sdd
