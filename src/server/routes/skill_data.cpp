// The statement and its parameters reach the skill host only inside the
// call's JSON params; what a statement may do, and keeping it inside the
// skill's own database file, is the host's business. The skill id names one
// file, so one that is no file name is refused here.
#include "server/routes/skill_data.h"

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/skills/host_call.h"
#include "services/skills/skills/skill_ui_files.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::skill_data {

struct SkillDataQueryRequest {
  std::string sql;
  std::optional<std::vector<utils::json::Value>> params{};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SkillDataQueryRequest, (), (sql, params))

namespace {

constexpr std::uint64_t kSkillDataCallMs = 90000;

boost::asio::awaitable<http::Response> skill_data_call(const AppState& state, http::Request& req, std::string method) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  if (!services::skills::is_skill_directory_name(*skill_id))
    co_return ApiError::bad_request("invalid skill id: " + *skill_id).into_response();
  auto body = http::json_body<SkillDataQueryRequest>(req);
  if (!body) co_return std::move(body.error());
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["skillId"] = std::move(*skill_id);
  params["sql"] = std::move(body->sql);
  auto& list = params["params"] = nlohmann::ordered_json::array();
  for (const auto& p : body->params.value_or(std::vector<utils::json::Value>{})) list.push_back(p.get());
  auto calling = skills::call_skill_host(state, std::move(method), utils::json::Value(std::move(params)),
                                         kSkillDataCallMs);
  co_return co_await std::move(calling);
}

}  // namespace

boost::asio::awaitable<http::Response> skill_data_query(const AppState& state, http::Request& req) {
  auto calling = skill_data_call(state, req, "data.query");
  co_return co_await std::move(calling);
}

boost::asio::awaitable<http::Response> skill_data_execute(const AppState& state, http::Request& req) {
  auto calling = skill_data_call(state, req, "data.execute");
  co_return co_await std::move(calling);
}

http::Router router(const AppState& state) {
  http::Router r;
  r.post("/skills/{skill_id}/data/query", bind<skill_data_query>(state))
      .post("/skills/{skill_id}/data/execute", bind<skill_data_execute>(state));
  return r;
}

}  // namespace zq::server::routes::skill_data
