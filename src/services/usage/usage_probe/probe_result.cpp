#include "services/usage/usage_probe/probe_result.h"

namespace zq::services::usage_probe {

ProbeResult ProbeResult::failure(std::string provider_id, std::string error) {
  ProbeResult r;
  r.provider_id = std::move(provider_id);
  r.error = std::move(error);
  return r;
}

}  // namespace zq::services::usage_probe
