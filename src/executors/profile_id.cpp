/*
 * Gives an agent's key from the codec's table and builds the profile that names an agent and
 * nothing else.
 */
#include "executors/profile_id.h"

namespace zq::executors {

std::string_view to_string(BaseCodingAgent agent) {
  return utils::json::TextCodec<BaseCodingAgent>::to_text(agent);
}

ExecutorProfileId ExecutorProfileId::for_agent(BaseCodingAgent agent) {
  return ExecutorProfileId{.executor = agent, .variant = {}, .mode = {}, .model_id = {}};
}

}  // namespace zq::executors
