/*
 * Runs the registry against a real models.json in a temporary data directory. Loading lays the
 * file over the built-in lists, saving writes user models and changed built-ins, and the last test
 * follows a change through the file and the process-wide cache. The tests write a file, load it,
 * and compare the lists in a compact notation, along with the captured log lines.
 */
#include "executors/models/model_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/assets.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using enum BaseCodingAgent;
using utils::json::to_json;

class ModelRegistryFile : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next load; earlier content is replaced.
  void write(std::string_view text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // One word per model, in list order: "*" marks a default and "+" a user model, so "mine+ dup*+"
  // is two user models of which the second is a default. An agent without models gives "".
  static std::string ids(const ModelRegistry& r, BaseCodingAgent agent) {
    std::string out;
    for (const auto& m : r.models_for_executor(agent))
      out += (out.empty() ? "" : " ") + m.model_id + (m.is_default ? "*" : "") + (m.is_builtin ? "" : "+");
    return out;
  }

  // The order of these members matters: the variable needs the directory's path, and models_path()
  // may be asked only once the variable is set.
  test::TempDir data_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_.path().c_str()};
  fs::path path_ = utils::models_path();
  test::LogCapture log_;
};

TEST_F(ModelRegistryFile, WithoutAFileEveryAgentHasItsBuiltInList) {
  const ModelRegistry r = ModelRegistry::load();
  EXPECT_EQ(r, ModelRegistry::builtin());
  const std::pair<BaseCodingAgent, const char*> lists[] = {
      {CLAUDE_CODE, "claude-opus-4-6* claude-sonnet-4-5 claude-haiku-4-5"},
      {AMP, ""},
      {GEMINI, "gemini-3-pro-preview* gemini-3-flash-preview"},
      {CODEX, "gpt-5.3-codex* gpt-5.1-codex-max"},
      {OPENCODE, "anthropic/claude-opus-4-5*"},
      {CURSOR_AGENT, "composer-1.5* gpt-5.2 opus-4.5-thinking"},
      {QWEN_CODE, ""},
      {COPILOT, "gpt-5.2* claude-opus-4.5 gemini-3-pro-preview"},
      {DROID, "claude-sonnet-4-5-20250929* claude-opus-4-1-20250805 gpt-5.1-codex"},
  };
  std::size_t total = 0;
  for (const auto& [agent, list] : lists) {
    EXPECT_EQ(ids(r, agent), list) << to_string(agent);
    total += r.models_for_executor(agent).size();
  }
  // 3 + 0 + 2 + 2 + 1 + 3 + 0 + 3 + 3, in the order of the table above.
  EXPECT_EQ(total, 17u);
  EXPECT_EQ(to_json(r.models_for_executor(OPENCODE)),
            R"j([{"model_id":"anthropic/claude-opus-4-5","display_name":"Claude Opus 4.5 (Anthropic)",)j"
            R"j("is_default":true,"is_builtin":true}])j");
  // A missing file is the normal first start, so it is not worth a log line.
  EXPECT_TRUE(log_.lines().empty()) << log_.text();
}

TEST_F(ModelRegistryFile, TheFileRenamesBuiltInsAndAppendsUserModels) {
  write(R"({"other":1,"models":{
    "CLAUDE_CODE":[{"model_id":"claude-opus-4-6","display_name":"Opus"},
                   {"model_id":"mine","display_name":"Mine","is_builtin":true},
                   {"model_id":"dup","display_name":"First"},{"model_id":"dup","display_name":"Second","is_default":true}],
    "AMP":[], "GEMINI":[{"model_id":"g","display_name":"G","is_default":true,"x":1}],
    "CODEX":[{"model_id":"early","display_name":"E"}], "CODEX":[{"model_id":"late","display_name":"L"}]}})");
  ModelRegistry r = ModelRegistry::load();
  EXPECT_EQ(log_.count("Loaded user model overrides from models.json"), 1);
  // The first entry keeps its place but loses its star: the file's entry leaves is_default out,
  // which reads as false, and the entry is replaced whole. "mine" claims is_builtin yet is listed
  // as a user model. The second "dup" takes the place of the first, which leaves five entries.
  EXPECT_EQ(ids(r, CLAUDE_CODE), "claude-opus-4-6 claude-sonnet-4-5 claude-haiku-4-5 mine+ dup*+");
  EXPECT_EQ(r.models_for_executor(CLAUDE_CODE)[0].display_name, "Opus");
  EXPECT_EQ(r.models_for_executor(CLAUDE_CODE)[4].display_name, "Second");
  EXPECT_TRUE(r.models.contains(AMP));
  EXPECT_EQ(ids(r, GEMINI), "gemini-3-pro-preview* gemini-3-flash-preview g*+") << "two defaults, both listed";
  EXPECT_EQ(ids(r, CODEX), "gpt-5.3-codex* gpt-5.1-codex-max late+") << "a repeated agent's later list wins";
  // The removal succeeds only because the file's is_builtin claim was not believed; a built-in
  // model would be refused.
  EXPECT_TRUE(r.remove_model(CLAUDE_CODE, "mine"));

  // The file's empty AMP list created the agent's key, so the model is what is missing. Without
  // that key the error would name the executor, as AddAndRemoveRefuseWhatTheyMust shows.
  auto amp = r.remove_model(AMP, "x");
  ASSERT_FALSE(amp);
  EXPECT_EQ(amp.error().to_string(), "Model 'x' not found for executor 'AMP'") << "an empty AMP list exists";
}

TEST_F(ModelRegistryFile, AnInvalidFileIsIgnoredWholeAndLeftUntouched) {
  const std::string valid = R"("CODEX":[{"model_id":"u","display_name":"U"}])";
  // In order: no "models" key, an unknown agent, an entry without display_name, "models" given
  // twice, a string where a boolean belongs, and a missing closing brace. Where a valid CODEX list
  // accompanies the fault, a partial load would show up as an extra model "u".
  const std::string cases[] = {
      "{\"other\":{" + valid + "}}",
      "{\"models\":{" + valid + ",\"CLAUDE\":[]}}",
      "{\"models\":{" + valid + ",\"GEMINI\":[{\"model_id\":\"x\"}]}}",
      "{\"models\":{" + valid + "},\"models\":{}}",
      "{\"models\":{\"CODEX\":[{\"model_id\":\"u\",\"display_name\":\"U\",\"is_default\":\"yes\"}]}}",
      "{\"models\":{" + valid + "}",
  };
  for (const auto& text : cases) {
    write(text);
    EXPECT_EQ(ModelRegistry::load(), ModelRegistry::builtin()) << text;
    EXPECT_EQ(content(), text);
  }
  // The log collects over the whole loop, so six means one warning for each case.
  EXPECT_EQ(log_.count("Failed to parse models.json: "), 6);
  EXPECT_EQ(log_.count(", using defaults only"), 6);

  // An empty "models" object is a valid file. The count of 1 below also shows that none of the six
  // bad files was reported as loaded.
  write("{\"models\":{}}");
  EXPECT_EQ(ModelRegistry::load(), ModelRegistry::builtin());
  EXPECT_EQ(log_.count("Loaded user model overrides from models.json"), 1);
}

TEST_F(ModelRegistryFile, AddAndRemoveRefuseWhatTheyMust) {
  ModelRegistry r = ModelRegistry::load();
  // The calls run in the order written, while the array is built, and all act on the same
  // registry; the comparison after the loop shows that the refusals changed nothing. AMP has no
  // key in the built-in table, so its error names the executor, while GEMINI has one and the model
  // is reported.
  const std::pair<std::expected<void, ModelRegistryError>, const char*> cases[] = {
      {r.add_model(COPILOT, {"gpt-5.2", "Mine", false, false}), "Model 'gpt-5.2' already exists for executor 'COPILOT'"},
      {r.remove_model(CLAUDE_CODE, "claude-haiku-4-5"),
       "Cannot delete built-in model 'claude-haiku-4-5' for executor 'CLAUDE_CODE'"},
      {r.remove_model(AMP, "any"), "Executor 'AMP' not found in model registry"},
      {r.remove_model(GEMINI, "x"), "Model 'x' not found for executor 'GEMINI'"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error().to_string(), message);
  }
  EXPECT_EQ(r, ModelRegistry::builtin());
}

TEST_F(ModelRegistryFile, SavingKeepsUserModelsAndOverridesOfBuiltIns) {
  write(R"({"models":{"CLAUDE_CODE":[{"model_id":"claude-opus-4-6","display_name":"Opus"}]}})");
  ModelRegistry r = ModelRegistry::load();
  ASSERT_TRUE(r.add_model(AMP, {"amp-1", "Amp One", false, false}));
  ASSERT_TRUE(r.add_model(CODEX, {"c", "C", false, false}));
  ASSERT_TRUE(r.save_user_models());
  EXPECT_EQ(log_.count("Saved user model overrides to \"" + path_.string() + "\""), 1);
  // Exactly owner read and write: a bit for group or others fails the test.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The whole text is compared, so the order of the agents, the two-space indent and the absence
  // of a final newline are all fixed. Built-in models that were not changed, such as
  // claude-sonnet-4-5, are left out; the renamed one is written in full with is_builtin true.
  EXPECT_EQ(content(), R"({
  "models": {
    "CLAUDE_CODE": [
      {
        "model_id": "claude-opus-4-6",
        "display_name": "Opus",
        "is_default": false,
        "is_builtin": true
      }
    ],
    "AMP": [
      {
        "model_id": "amp-1",
        "display_name": "Amp One",
        "is_default": false,
        "is_builtin": false
      }
    ],
    "CODEX": [
      {
        "model_id": "c",
        "display_name": "C",
        "is_default": false,
        "is_builtin": false
      }
    ]
  }
})");
  // Saving and loading are inverse here: the unwritten built-ins come back from the table and the
  // added models follow them in the same order.
  EXPECT_EQ(ModelRegistry::load(), r);

  ASSERT_TRUE(r.remove_model(AMP, "amp-1"));
  ASSERT_TRUE(r.save_user_models());
  const ModelRegistry after = ModelRegistry::load();
  EXPECT_FALSE(after.models.contains(AMP)) << "an emptied list is not written";
  EXPECT_EQ(after.models_for_executor(CLAUDE_CODE)[0].display_name, "Opus") << "the rename survives a save";

  // Set back to the table's values, a built-in entry leaves the file.
  r = after;
  r.models.at(CLAUDE_CODE)[0] = ModelRegistry::builtin().models.at(CLAUDE_CODE)[0];
  ASSERT_TRUE(r.save_user_models());
  EXPECT_EQ(content().find("claude-opus-4-6"), std::string::npos);
}

TEST_F(ModelRegistryFile, ChangesGoThroughTheFileAndTheCache) {
  write("{\"models\": 5}");
  // The cache belongs to the process and may hold what an earlier test left, so it is refreshed
  // from this test's file before it is read.
  ModelRegistry::reload();
  EXPECT_EQ(ModelRegistry::get_cached(), ModelRegistry::builtin());

  // A refused change must not reach the save, so even this unparsable text stays as it was.
  auto failed = ModelRegistry::apply_change([](ModelRegistry& r) { return r.remove_model(DROID, "gpt-5.1-codex"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(content(), "{\"models\": 5}");

  ASSERT_TRUE(ModelRegistry::apply_change([](ModelRegistry& r) { return r.add_model(QWEN_CODE, {"q", "Q", false, false}); }));
  EXPECT_EQ(ids(ModelRegistry::get_cached(), QWEN_CODE), "q+");
  // The file that did not parse was kept before the save replaced it.
  int copies = 0;
  // The copy's name is matched by its prefix alone, and its full path must have been logged once.
  for (const auto& e : fs::directory_iterator(data_.path()))
    if (e.path().filename().string().starts_with("models.json.bak-")) {
      ++copies;
      EXPECT_EQ(log_.count(e.path().string()), 1);
    }
  EXPECT_EQ(copies, 1);

  // Edits to the file show only after a reload.
  write("{\"models\":{}}");
  // The file now lists nothing, yet the cache still answers with the model added before.
  EXPECT_EQ(ids(ModelRegistry::get_cached(), QWEN_CODE), "q+");
  ModelRegistry::reload();
  EXPECT_EQ(ids(ModelRegistry::get_cached(), QWEN_CODE), "");
}

}  // namespace
}  // namespace zq::executors
