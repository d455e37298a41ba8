#include <fstream>
#include <sstream>

#include "server/routes/settings_routes_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class ModelRoutesTest : public SettingsRoutesTest {
 protected:
  std::vector<std::string> ids(std::string_view target) {
    std::vector<std::string> out;
    for (const auto& m : data(get(target))) out.push_back(m["model_id"]);
    return out;
  }
  std::string models_file() {
    std::ifstream in(data_dir_ / "models.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ModelRoutesTest, ListsOneAgentOrAll) {
  EXPECT_EQ(ids("/api/models?executor=CODEX"), (std::vector<std::string>{"gpt-5.3-codex", "gpt-5.1-codex-max"}));
  EXPECT_EQ(data(get("/api/models?executor=AMP")), Json::array());
  EXPECT_EQ(ids("/api/models").size(), 17u);
  EXPECT_EQ(get("/api/models?executor=codex").status, 400u);
  EXPECT_EQ(data(get("/api/models?executor=CODEX"))[0],
            Json({{"model_id", "gpt-5.3-codex"}, {"display_name", "GPT-5.3 Codex"}, {"is_default", true},
                  {"is_builtin", true}}));
}

TEST_F(ModelRoutesTest, AddedModelsAreListedAndOnlyTheyCanBeDeleted) {
  const Json added{{"executor", "AMP"}, {"model_id", "my-model"}, {"display_name", ""}};
  EXPECT_EQ(data(call("POST", "/api/models", added)),
            Json({{"model_id", "my-model"}, {"display_name", ""}, {"is_default", false}, {"is_builtin", false}}));
  EXPECT_EQ(ids("/api/models?executor=AMP"), std::vector<std::string>{"my-model"});

  struct Case {
    std::string method, target;
    std::optional<Json> body;
    unsigned status;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"POST", "/api/models", added, 400, "Model 'my-model' already exists for executor 'AMP'"},
           {"POST", "/api/models", Json{{"executor", "CODEX"}, {"model_id", "gpt-5.3-codex"}, {"display_name", "x"}},
            400, "Model 'gpt-5.3-codex' already exists for executor 'CODEX'"},
           {"DELETE", "/api/models?executor=CODEX&model_id=gpt-5.3-codex", {}, 403,
            "Cannot delete built-in model 'gpt-5.3-codex' for executor 'CODEX'"},
           {"DELETE", "/api/models?executor=CODEX&model_id=nope", {}, 400, "Model 'nope' not found for executor 'CODEX'"},
           {"DELETE", "/api/models?executor=QWEN_CODE&model_id=nope", {}, 400,
            "Executor 'QWEN_CODE' not found in model registry"},
       }) {
    const auto before = models_file();
    auto r = call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    EXPECT_EQ(refusal(r), c.message);
    EXPECT_EQ(models_file(), before) << c.target;
  }
  // Missing member, wrong content type.
  EXPECT_EQ(call("POST", "/api/models", Json{{"executor", "AMP"}, {"model_id", "x"}}).status, 422u);
  EXPECT_EQ(test::HttpClient(server_->port()).request("POST", "/api/models", {}, added.dump()).status, 415u);
  EXPECT_EQ(call("PUT", "/api/models", added).status, 405u);

  auto deleted = call("DELETE", "/api/models?executor=AMP&model_id=my-model");
  EXPECT_EQ(data(deleted), Json());
  EXPECT_EQ(data(get("/api/models?executor=AMP")), Json::array());
  EXPECT_EQ(ids("/api/models?executor=CODEX").size(), 2u);
}

}  // namespace
}  // namespace zq::server::routes::testing
