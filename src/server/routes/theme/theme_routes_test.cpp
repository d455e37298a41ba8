/*
 * These tests drive the theme routes over HTTP and compare the answers with the file in a
 * temporary data directory. Most of them set up their state through the PUT route itself, then
 * read it back by GET or straight from disk. The last two run clients in parallel to show that
 * changes are not lost and that a reader outside the lock sees whole documents.
 */
#include "server/routes/routes_test_fixture.h"
#include "server/routes/theme/records.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ThemeApi : public ApiTest {
 protected:
  fs::path file() const { return data_ / "theme-customization.json"; }
  std::string file_text() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Leaves out the keys that may be absent, so what GET returns equals this value without further
  // editing.
  static Json theme(const std::string& id) {
    return {{"id", id}, {"name", "Theme " + id}, {"created_at", "c"}, {"updated_at", "u"}};
  }
  // Replaces the whole file, so a test can call it repeatedly without cleaning up. The ASSERT ends
  // just this helper, not the test that called it.
  void store(const Json& themes, const Json& active = nullptr) {
    auto r = call("PUT", "/api/theme", Json{{"version", 1}, {"active_theme_id", active}, {"themes", themes}});
    ASSERT_EQ(r.status, 200u) << r.body;
  }
  Json stored() { return json(call("GET", "/api/theme"))["data"]; }

  // Has to come before data_env_, which is initialized from its path.
  test::TempDir data_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_.path().c_str()};
};

TEST_F(ThemeApi, AFreshDataDirectoryListsNoThemesAndGetsNoFile) {
  auto r = call("GET", "/api/theme");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"success":true,"data":{"version":1,"active_theme_id":null,"themes":[]},)"
                    R"("error_data":null,"message":null})");
  // Reading must not create the file, even though the answer already describes a complete default
  // document.
  EXPECT_TRUE(fs::is_empty(data_.path()));
}

TEST_F(ThemeApi, PutStoresTheWholeFileAsRead) {
  // Mixes unknown keys ("extra", "what", "later"), nulls, empty values and two themes with the
  // same id, to pin which of them survive storing.
  Json sent = {{"version", 9},
               {"extra", {{"x", 1}}},
               {"themes",
                {{{"id", "a"},
                  {"name", "A"},
                  {"description", nullptr},
                  {"colors", {{"brand", nullptr}, {"radius", ""}}},
                  {"fonts", Json::object()},
                  {"decorations", {{{"slot", "BackgroundPattern"}, {"content", "red"}, {"content_type", "CssPattern"},
                                    {"opacity", nullptr}, {"what", "ever"}}}},
                  {"created_at", "c"},
                  {"updated_at", "u"},
                  {"later", true}},
                 theme("a")}}};
  auto r = call("PUT", "/api/theme", sent);
  ASSERT_EQ(r.status, 200u) << r.body;
  // Unknown keys and nulls are gone, while the empty string "radius" and the empty "fonts" object
  // stay. Both themes named "a" are kept, since PUT does not require unique ids. The missing
  // active_theme_id comes back as an explicit null.
  const std::string expected =
      R"({"version":9,"active_theme_id":null,"themes":[{"id":"a","name":"A","colors":{"radius":""},"fonts":{},)"
      R"("decorations":[{"slot":"BackgroundPattern","content":"red","content_type":"CssPattern"}],)"
      R"("created_at":"c","updated_at":"u"},{"id":"a","name":"Theme a","created_at":"c","updated_at":"u"}]})";
  const auto envelope = [](const std::string& data) {
    return R"({"success":true,"data":)" + data + R"(,"error_data":null,"message":null})";
  };
  EXPECT_EQ(r.body, envelope(expected));
  EXPECT_EQ(call("GET", "/api/theme").body, envelope(expected));
  // The file has the pretty layout although the answers are compact.
  EXPECT_TRUE(file_text().starts_with("{\n  \"version\": 9,\n  \"active_theme_id\": null,\n  \"themes\": [\n"));

  // A second PUT replaces; nothing of the old file is merged in.
  store(Json::array({theme("b")}), "nowhere");
  // "nowhere" names no stored theme and is still accepted: PUT stores the active id as sent,
  // unlike the route that chooses the active theme.
  EXPECT_EQ(stored(), (Json{{"version", 1}, {"active_theme_id", "nowhere"}, {"themes", {theme("b")}}}));
}

TEST_F(ThemeApi, BodiesThatDoNotFitAreRefusedBeforeTheFileIsTouched) {
  // The first two decorations are valid and the third differs in the case of one letter, so the
  // error must name index 2 and variants must match exactly.
  const Json bad_slot = {{"version", 1},
                         {"themes",
                          {{{"id", "a"},
                            {"name", "A"},
                            {"created_at", "c"},
                            {"updated_at", "u"},
                            {"decorations",
                             {{{"slot", "CornerTopLeft"}, {"content", ""}, {"content_type", "File"}},
                              {{"slot", "CornerTopLeft"}, {"content", ""}, {"content_type", "File"}},
                              {{"slot", "cornerTopLeft"}, {"content", ""}, {"content_type", "File"}}}}}}}};
  auto r = call("PUT", "/api/theme", bad_slot);
  EXPECT_EQ(r.status, 422u);
  EXPECT_TRUE(r.body.starts_with("Failed to deserialize the JSON body into the target type: "
                                 "themes[0].decorations[2].slot: unknown variant `cornerTopLeft`"))
      << r.body;
  // A body that is valid JSON but lacks the version, or has a number where an id belongs, is
  // refused with 422.
  EXPECT_EQ(call("PUT", "/api/theme", Json{{"themes", Json::array()}}).status, 422u);
  EXPECT_EQ(call("PUT", "/api/theme/active", Json{{"active_theme_id", 5}}).status, 422u);
  // The raw client sends exact text and headers: JSON that breaks off gives 400, and a good body
  // without a content type gives 415.
  test::HttpClient client(server_->port());
  EXPECT_EQ(client.request("PUT", "/api/theme", {{"Content-Type", "application/json"}}, "{").status, 400u);
  EXPECT_EQ(client.request("PUT", "/api/theme", {}, R"({"version":1,"themes":[]})").status, 415u);
  // No file exists at the start, so one here would mean that a refused body had reached the write.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ThemeApi, ChoosingTheActiveTheme) {
  // Clearing writes the file even when it was missing.
  auto cleared = call("PUT", "/api/theme/active", Json::object());
  // An empty object counts as a null id, which clears the choice and succeeds even with no themes
  // stored.
  EXPECT_EQ(cleared.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  EXPECT_TRUE(fs::exists(file()));

  store(Json::array({theme("a"), theme("b")}));
  EXPECT_TRUE(json(call("PUT", "/api/theme/active", Json{{"active_theme_id", "b"}}))["success"]);
  EXPECT_EQ(stored()["active_theme_id"], "b");

  const std::string before = file_text();
  // Ids are compared exactly, so "B" does not find "b"; the file must stay the same to the byte.
  auto unknown = call("PUT", "/api/theme/active", Json{{"active_theme_id", "B"}});
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(json(unknown)["message"], "Theme not found: B");
  EXPECT_EQ(file_text(), before);

  EXPECT_EQ(call("PUT", "/api/theme/active", Json{{"active_theme_id", nullptr}}).status, 200u);
  EXPECT_EQ(stored()["active_theme_id"], nullptr);
}

TEST_F(ThemeApi, DeletingThemes) {
  // Holds a duplicated id, an active id with a blank in it, and an id equal to the fixed path
  // "active"; the deletions below use one after the other.
  store(Json::array({theme("a"), theme("twin"), theme("a b"), theme("twin"), theme("active")}), "a b");

  // One request removes both twins, and the active theme, being another one, stays chosen.
  EXPECT_EQ(call("DELETE", "/api/theme/twin").status, 200u);
  EXPECT_EQ(stored()["themes"], Json::array({theme("a"), theme("a b"), theme("active")}));
  EXPECT_EQ(stored()["active_theme_id"], "a b");

  // The path parameter arrives decoded, so %20 finds "a b". Deleting the active theme also clears
  // active_theme_id.
  EXPECT_EQ(call("DELETE", "/api/theme/a%20b").status, 200u);
  EXPECT_EQ(stored()["themes"], Json::array({theme("a"), theme("active")}));
  EXPECT_EQ(stored()["active_theme_id"], nullptr);

  const std::string before = file_text();
  // Both twins went with the first request, so a repeat finds none and must not rewrite the file.
  auto unknown = call("DELETE", "/api/theme/twin");
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(json(unknown)["message"], "Theme not found: twin");
  EXPECT_EQ(file_text(), before);

  // The fixed paths take only their own methods.
  EXPECT_EQ(call("DELETE", "/api/theme/active").status, 405u);
  EXPECT_EQ(call("DELETE", "/api/theme/assets").status, 405u);
  // The theme with the id "active" is still stored: its DELETE met the fixed path and never
  // reached the deletion.
  EXPECT_EQ(file_text(), before);
}

TEST_F(ThemeApi, AFileThatCannotBeReplacedIsAnInternalError) {
  // A directory in the file's place makes every write fail, while reads fall back to the default.
  fs::create_directories(file() / "kept");
  auto r = call("PUT", "/api/theme", Json{{"version", 1}, {"themes", Json::array()}});
  EXPECT_EQ(r.status, 500u);
  // The client gets a general message instead of the cause of the failed write.
  EXPECT_EQ(json(r)["message"], "An internal error occurred. Please try again.");
  EXPECT_EQ(call("PUT", "/api/theme/active", Json::object()).status, 500u);
  // GET still answers with the default value, as an unreadable file is not an error for readers.
  EXPECT_EQ(stored()["themes"], Json::array());
  EXPECT_TRUE(fs::exists(file() / "kept"));
}

// Every client deletes its own theme and then clears the active id, which rewrites the whole file
// as well. If the lock did not cover the read together with the write, a client could write back a
// list that still holds a theme another client had just removed.
TEST_F(ThemeApi, ConcurrentDeletionsAreAllKept) {
  constexpr int kThemes = 16;
  Json themes = Json::array();
  for (int i = 0; i < kThemes; ++i) themes.push_back(theme(std::to_string(i)));
  store(themes, "3");
  std::vector<std::jthread> clients;
  std::atomic<int> done{0};
  for (int i = 0; i < kThemes; ++i)
    clients.emplace_back([&, i] {
      if (call("DELETE", "/api/theme/" + std::to_string(i)).status == 200u) ++done;
      call("PUT", "/api/theme/active", Json{{"active_theme_id", nullptr}});
    });
  // Destroying the jthreads joins them, so the count and the file are final when they are checked.
  clients.clear();
  EXPECT_EQ(done, kThemes);
  EXPECT_EQ(stored()["themes"], Json::array());
}

TEST_F(ThemeApi, AReaderNeverSeesAPartialFile) {
  // Makes sure the file exists before the reader first opens it, since an empty text would not
  // parse.
  store(Json::array());
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  // Reads the file directly, without the server and its lock, so only a replacement in one step
  // can keep each text whole.
  std::jthread reader([&] {
    while (writing) {
      std::ifstream in(file(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      auto parsed = utils::json::from_json<theme::ThemeCustomizationFile>(s.str());
      // A failed ASSERT leaves just this lambda; the test records the failure and goes on to the
      // join.
      ASSERT_TRUE(parsed) << parsed.error().to_string();
      ++reads;
    }
  });
  {
    // Declared in an inner block so that its end joins the writers before the flag tells the
    // reader to stop.
    std::vector<std::jthread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&, w] {
        for (int round = 0; round < 6; ++round) {
          Json themes = Json::array();
          // The documents differ in length, from 30 themes for the first writer's first round to
          // 30 * 4 + 5 = 125 for the last one's last, so a mix of two writes or a cut one would
          // hardly parse.
          for (int i = 0; i < 30 * (w + 1) + round; ++i) themes.push_back(theme(std::string(100, 'x')));
          call("PUT", "/api/theme", Json{{"version", round}, {"themes", themes}});
          call("PUT", "/api/theme/active", Json{{"active_theme_id", nullptr}});
        }
      });
  }
  writing = false;
  reader.join();
  // Guards against passing without a single completed read.
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace zq::server::routes::testing
