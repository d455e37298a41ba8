// For route tests against the shared service: the deployment holds the real
// shared-service client, pointed (through ZQ_SHARED_API_BASE, set before the
// deployment starts) at a loopback fake of the service that records every
// request. One per test; not thread-safe.
#pragma once

#include <optional>

#include "server/routes/routes_test_fixture.h"
#include "tests/support/fake_shared_service.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {

// Constructed before ApiTest, so the deployment it starts sees the address.
struct SharedServiceBase {
  test::FakeSharedService fake_;
  test::ScopedEnv shared_api_base_{"ZQ_SHARED_API_BASE", fake_.base_url().c_str()};
};

class SharedServiceApiTest : protected SharedServiceBase, public ApiTest {
 protected:
  // Signed in as the fake's user with its refresh token alone, as after a start.
  void sign_in() {
    auto saved = state_->auth->save_credentials({fake_.refresh_token(), std::nullopt, std::nullopt});
    ASSERT_TRUE(saved);
  }
};

}  // namespace zq::server::routes::testing
