#include "executors/profile_id.h"

namespace zq::executors {

ExecutorProfileId ExecutorProfileId::for_agent(BaseCodingAgent agent) {
  return ExecutorProfileId{.executor = agent, .variant = {}, .mode = {}, .model_id = {}};
}

}  // namespace zq::executors
