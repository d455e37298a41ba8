// Unified memory entries over loopback on a real database.
#include "server/routes/memory/memory_routes_fixture.h"

#include <chrono>
#include <thread>

namespace zq::server::routes::testing {
namespace {

class UnifiedEntryRoutes : public MemoryRoutesTest {
 protected:
  Json create(Json body) { return data(call("POST", "/api/memory/unified/entries", std::move(body))); }
  std::vector<std::string> listed(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& e : data(call("GET", "/api/memory/unified/entries" + query))) out.push_back(e["text"]);
    return out;
  }
};

TEST_F(UnifiedEntryRoutes, ACreatedEntryComesBackWholeWithItsDefaults) {
  auto e = create({{"text", "x"}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), 19u);
  EXPECT_EQ(e["scope"], "global");
  EXPECT_EQ(e["memory_type"], "F");
  EXPECT_EQ(e["metadata"], "{}");
  EXPECT_EQ(e["project_id"], nullptr);
  auto bytes = Json::array();
  for (int i = 0; i < 16; ++i) bytes.push_back(i);
  EXPECT_EQ(create({{"text", "y"}, {"project_id", bytes}})["project_id"], bytes);
  auto r = call("POST", "/api/memory/unified/entries",
                Json{{"text", "z"}, {"project_id", "00000000-0000-0000-0000-000000000000"}});
  EXPECT_EQ(r.status, 422u) << r.body;
  EXPECT_EQ(send("POST", "/api/memory/unified/entries", R"({"title":"t"})").status, 422u);
}

TEST_F(UnifiedEntryRoutes, AReadIsCountedAfterItsReply) {
  const std::string id = create({{"text", "x"}})["id"];
  EXPECT_EQ(data(call("GET", "/api/memory/unified/entries/" + id))["access_count"], 0);
  // The touch runs on its own after the reply; the next read shows it once it has.
  Json later;
  for (int i = 0; i < 500; ++i) {
    later = data(call("GET", "/api/memory/unified/entries/" + id));
    if (later["access_count"] != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(later["access_count"].get<int>(), 1);
  EXPECT_TRUE(later["last_accessed_at"].is_string());

  auto missing = call("GET", "/api/memory/unified/entries/nope");
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(json(missing)["message"], "Entry not found: nope");
}

TEST_F(UnifiedEntryRoutes, ListsFilterByScopeProjectAndCategoryAndAQuerySearchesEveryScope) {
  const std::string project = "0f0e0d0c-0b0a-4908-8706-050403020100";
  auto bytes = Json::array();
  const auto uuid = *utils::Uuid::parse(project);
  for (auto b : uuid.bytes) bytes.push_back(b);
  create({{"text", "global low"}, {"importance", 0.1}});
  create({{"text", "global high"}, {"importance", 0.9}, {"category", "decision"}});
  create({{"text", "project one"}, {"scope", "project"}, {"project_id", bytes}});
  EXPECT_EQ(listed(""), (std::vector<std::string>{"global high", "global low"}));
  EXPECT_EQ(listed("?category=decision"), std::vector<std::string>{"global high"});
  EXPECT_EQ(listed("?scope=project&project_id=" + project), std::vector<std::string>{"project one"});
  EXPECT_EQ(listed("?limit=1"), std::vector<std::string>{"global high"});
  EXPECT_EQ(listed("?q=one&category=decision"), std::vector<std::string>{"project one"});
  EXPECT_EQ(listed("?q=global&scope=project"), std::vector<std::string>{});
  for (const char* q : {"?scope=project&project_id=not-a-uuid", "?q=one&project_id=not-a-uuid"})
    EXPECT_EQ(listed(q), std::vector<std::string>{}) << q;
  expect_internal_error(call("GET", "/api/memory/unified/entries?q=%22open"));
  EXPECT_EQ(call("GET", "/api/memory/unified/entries?limit=many").status, 400u);
}

TEST_F(UnifiedEntryRoutes, DeleteAnswersTheRowsRemoved) {
  const std::string id = create({{"text", "x"}})["id"];
  EXPECT_EQ(data(call("DELETE", "/api/memory/unified/entries/" + id)), Json({{"deleted", 1}}));
  EXPECT_EQ(data(call("DELETE", "/api/memory/unified/entries/" + id)), Json({{"deleted", 0}}));
  EXPECT_EQ(call("PATCH", "/api/memory/unified/entries/" + id).status, 405u);
}

}  // namespace
}  // namespace zq::server::routes::testing
