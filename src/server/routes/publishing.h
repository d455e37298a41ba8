// Publishing routes under /publishing: a skill's listing carried from draft
// through submission to published or rejected. The review routes name the
// skill and act on its newest publication; any local caller may decide a
// review. No outside service is contacted. Stateless beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <string>

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::publishing {

struct ApprovePayload {
  std::string skill_id;
};
BOOST_DESCRIBE_STRUCT(ApprovePayload, (), (skill_id))

struct RejectPayload {
  std::string skill_id;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(RejectPayload, (), (skill_id, reason))

http::Router router(const AppState& state);

}  // namespace zq::server::routes::publishing
