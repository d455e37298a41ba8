// Skill directories under a temporary data directory, HOME and skill-host
// extensions directory.
#include "services/skills/skills/skill_ui_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::services::skills {
namespace {

namespace fs = std::filesystem;

// Lays out the three places the search looks in under one temporary directory; data(), home() and
// host() give a skill's directory in each of them.
class SkillUiFilesTest : public ::testing::Test {
 protected:
  static void write(const fs::path& file, std::string_view text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  fs::path data(std::string_view id) const { return dir_ / "data/skills" / id; }
  fs::path home(std::string_view id) const { return dir_ / "home/.zelqo/extensions" / id; }
  fs::path host(std::string_view id) const { return dir_ / "host/extensions" / id; }

  // Declared before the environment members, whose initialisers use it, and therefore also
  // destroyed after them.
  test::TempDir dir_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", (dir_ / "data").c_str()};
  test::ScopedEnv home_env_{"HOME", (dir_ / "home").c_str()};
  // The extensions directory is derived from the entry's path, so this makes it host/extensions.
  // The tests never create index.js itself.
  test::ScopedEnv entry_env_{"ZQ_SKILL_HOST_ENTRY", (dir_ / "host/index.js").c_str()};
};

TEST_F(SkillUiFilesTest, TheSearchesTryDataHomeAndHostInTurnAndEachOnItsOwn) {
  fs::create_directories(data("both") / "ui");
  fs::create_directories(home("both") / "ui");
  // "split" exists in two places, but only the one under HOME has a "ui" folder. The extension
  // root is then found in the data directory and the UI root under HOME, which shows that each
  // search runs on its own.
  fs::create_directories(data("split"));
  fs::create_directories(home("split") / "ui");
  fs::create_directories(host("hosted") / "ui");
  fs::create_directories(data("plain"));
  struct Case {
    // A std::string and not a const char*, so that the id with a NUL inside keeps all 6 of its
    // characters. "both/ui" names a directory that does exist and is still refused, because an id
    // must be a single name.
    std::string id;
    std::optional<fs::path> extension_root, ui_root;
  } cases[] = {
      {"both", data("both"), data("both") / "ui"},
      {"split", data("split"), home("split") / "ui"},
      {"hosted", host("hosted"), host("hosted") / "ui"},
      {"plain", data("plain"), std::nullopt},
      {"absent", std::nullopt, std::nullopt},
      // data/skills/.. is the data directory itself, which exists.
      {"..", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"both/ui", std::nullopt, std::nullopt},
      {"x\\y", std::nullopt, std::nullopt},
      {std::string("both\0x", 6), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(resolve_skill_extension_root(c.id), c.extension_root);
    EXPECT_EQ(resolve_skill_ui_root(c.id), c.ui_root);
  }
}

TEST_F(SkillUiFilesTest, ARequestPathStaysInsideTheRootThroughDotsAndLinks) {
  const auto root = data("s") / "ui";
  write(root / "index.html");
  write(root / "assets/app.js");
  // Sits beside the root and really exists, so the requests that reach for it are refused for
  // where it lies and not because it is missing.
  write(data("s") / "secret.txt");
  // One link leads out of the root and one stays inside it. The first must give nothing, the
  // second the file it points to.
  fs::create_symlink(data("s") / "secret.txt", root / "out");
  fs::create_symlink(root / "index.html", root / "alias.html");
  // The expected paths are made canonical as well, since the temporary directory may itself be
  // reached through a link.
  const auto index = fs::canonical(root / "index.html");
  // Going up is allowed as long as the end lies inside: "assets/../index.html" is found, while
  // "assets/../../secret.txt" climbs one level too far. An empty request names the root, so a
  // result may be a directory.
  struct Case {
    const char* request;
    std::optional<fs::path> found;
  } cases[] = {
      {"index.html", index},
      {"/index.html", index},
      {"//index.html", index},
      {"assets/../index.html", index},
      {"alias.html", index},
      {"", fs::canonical(root)},
      {"assets", fs::canonical(root / "assets")},
      {"../secret.txt", std::nullopt},
      {"assets/../../secret.txt", std::nullopt},
      {"out", std::nullopt},
      {"missing.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(safe_subpath(root, c.request), c.found);
  }
}

// The extension must match as a whole and in lower case: "app.JS" and "page.htm" get the fallback.
// So does ".html", which std::filesystem takes as a file name without an extension.
TEST_F(SkillUiFilesTest, ContentTypesFollowTheExactExtension) {
  struct Case {
    const char* path;
    std::string_view type;
  } cases[] = {
      {"ui/index.html", "text/html; charset=utf-8"},
      {"a.js", "application/javascript; charset=utf-8"},
      {"a.mjs", "application/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.json", "application/json; charset=utf-8"},
      {"a.svg", "image/svg+xml"},
      {"a.jpeg", "image/jpeg"},
      {"a.ico", "image/x-icon"},
      {"a.woff2", "font/woff2"},
      {"a.wasm", "application/wasm"},
      {"app.JS", "application/octet-stream"},
      {"page.htm", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {".html", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST_F(SkillUiFilesTest, TheManifestGivesItsStringCapabilities) {
  using List = std::vector<std::string>;
  struct Case {
    std::optional<std::string> manifest;  // none: no file
    // An empty list and nothing are different results: [] is a manifest that declares no
    // capabilities, while nothing means that no usable list was found. Elements that are not
    // strings, such as the 3, are dropped without spoiling the rest.
    std::optional<List> capabilities;
  } cases[] = {
      {R"({"capabilities":["wasm",3,"worker"]})", List{"wasm", "worker"}},
      {R"({"capabilities":[]})", List{}},
      {R"({"id":"m"})", std::nullopt},
      {R"({"capabilities":"wasm"})", std::nullopt},
      {R"(["wasm"])", std::nullopt},
      {"{not json", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.value_or("no file"));
    // Clears what the previous case wrote; otherwise the case without a file would read the
    // manifest of the one before it.
    fs::remove_all(home("m"));
    // Created even when no manifest follows, so that the last case tests a missing file in an
    // existing directory. The missing directory is checked after the loop.
    fs::create_directories(home("m"));
    if (c.manifest) write(home("m") / "zelqo.plugin.json", *c.manifest);
    EXPECT_EQ(read_capabilities_from_manifest("m"), c.capabilities);
  }
  EXPECT_EQ(read_capabilities_from_manifest("none"), std::nullopt);
}

// Policies are compared as whole strings, so the order of the directives and the spacing are fixed
// too. Names in another case, such as "WASM", leave the base policy as it is, and a repeated
// "wasm" adds its source only once.
TEST_F(SkillUiFilesTest, ThePolicyWidensOnlyForTheExactCapabilities) {
  // Every policy ends in the framing and the sandbox.
  const std::string base =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
      "blob:; connect-src 'self' https: http://127.0.0.1:* http://localhost:*; frame-ancestors http://127.0.0.1:1; sandbox allow-scripts allow-forms allow-popups allow-modals";
  // Expected both for "canvas-editor" alone and for it together with "wasm" and "worker", which it
  // already includes.
  const std::string canvas =
      "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' 'unsafe-eval' https:; style-src 'self' "
      "'unsafe-inline' https:; img-src 'self' data: blob: https:; connect-src 'self' https: http://127.0.0.1:* "
      "http://localhost:* ws://127.0.0.1:* ws://localhost:* wss:; worker-src 'self' blob:; frame-src 'self' blob:; "
      "child-src 'self' blob:; font-src 'self' data: blob: https:; frame-ancestors http://127.0.0.1:1; sandbox allow-scripts allow-forms allow-popups allow-modals";
  struct Case {
    std::vector<std::string> capabilities;
    std::string policy;
  } cases[] = {
      {{}, base},
      {{"Canvas-Editor", "WASM", "other"}, base},
      {{"canvas-editor"}, canvas},
      {{"wasm", "canvas-editor", "worker"}, canvas},
      {{"wasm", "wasm"},
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob:; connect-src 'self' https: http://127.0.0.1:* http://localhost:*; frame-ancestors http://127.0.0.1:1; sandbox allow-scripts allow-forms allow-popups allow-modals"},
      {{"external-images"},
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
       "blob: https:; connect-src 'self' https: http://127.0.0.1:* http://localhost:*; frame-ancestors http://127.0.0.1:1; sandbox allow-scripts allow-forms allow-popups allow-modals"},
      {{"worker", "websocket"},
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
       "blob:; connect-src 'self' https: http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:* wss:; "
       "worker-src 'self' blob:; child-src 'self' blob:; frame-ancestors http://127.0.0.1:1; sandbox allow-scripts allow-forms allow-popups allow-modals"},
  };
  // The same frame ancestor is used throughout, so any difference between the policies comes from
  // the capabilities; the printed list tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(build_csp_for_capabilities(c.capabilities, "http://127.0.0.1:1"), c.policy) << testing::PrintToString(c.capabilities);
}

}  // namespace
}  // namespace zq::services::skills
