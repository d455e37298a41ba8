// For the assistant route tests: the API fixture with the reads those tests
// share. One per test; not thread-safe.
#pragma once

#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {

class AiAgentApiTest : public ApiTest {
 protected:
  // The data of a reply that must succeed.
  nlohmann::json data(std::string_view method, const std::string& target, std::optional<nlohmann::json> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    return nlohmann::json::parse(r.body)["data"];
  }
  std::int64_t scalar(const std::string& sql) { return *db::fetch_one<std::int64_t>(state_->db.pool(), sql); }
};

}  // namespace zq::server::routes::testing
