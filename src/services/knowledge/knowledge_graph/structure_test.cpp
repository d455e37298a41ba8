/*
 * Checks module and endpoint discovery against small repositories written to temporary
 * directories. Each test lays out manifests and source files, runs one of the two public functions
 * and compares ids, fields or whole lists with the expected values. The lists are compared in
 * order, so the tests also fix the sequence of passes, the byte order of names and which repeats
 * are kept. The decoy files matter as much as the expected ones, since each stands for a rule that
 * leaves something out.
 */
#include "services/knowledge/knowledge_graph/structure.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/json/record.h"

namespace zq::services::knowledge_graph {
namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, so a test can name a deep path directly. The default empty
// text is enough where only a file's existence and name count.
void structure_test_write(const fs::path& path, std::string_view text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::vector<std::string> structure_test_ids(const std::vector<ModuleInfo>& modules) {
  std::vector<std::string> ids;
  for (const auto& m : modules) ids.push_back(m.id);
  return ids;
}

TEST(ModuleDiscovery, RustWorkspaceMembers) {
  test::TempDir repo;
  structure_test_write(repo / "Cargo.toml",
                       "[workspace]\nmembers = [\"crates/a\", 'crates/*', \"crates/missing\"]\n[package]\nname = \"root\"\n");
  structure_test_write(repo / "crates/a/Cargo.toml",
                       "[package]\nname = \"a\"\ndescription = \"The A crate\"\n\n[dependencies]\nserde = \"1\"\n"
                       "# note = 1\n\n[dependencies.tokio]\nversion = \"1\"\n[features]\nfull = []\n");
  structure_test_write(repo / "crates/a/src/lib.rs");
  // With lib.rs and main.rs both present, the entry file must be lib.rs.
  structure_test_write(repo / "crates/a/src/main.rs");
  structure_test_write(repo / "crates/a/src/inner/q.rs");
  // From here to UPPER.RS, none of the files may appear in source_files: three lie in skipped
  // directories, one has an unlisted extension and one an extension in the wrong case.
  structure_test_write(repo / "crates/a/src/.hidden/x.rs");
  structure_test_write(repo / "crates/a/src/target/y.rs");
  structure_test_write(repo / "crates/a/src/node_modules/z.rs");
  structure_test_write(repo / "crates/a/src/notes.md");
  structure_test_write(repo / "crates/a/src/UPPER.RS");
  structure_test_write(repo / "crates/b/Cargo.toml", "[package]\nname = \"b\"\n");
  structure_test_write(repo / "crates/b/src/main.rs");
  structure_test_write(repo / "crates/c/Cargo.toml", "[package]\nversion = \"0.1.0\"\n");  // no name

  auto modules = discover_modules(repo.path());
  ASSERT_EQ(structure_test_ids(modules), (std::vector<std::string>{"crates/a", "crates/a", "crates/b"}));
  const auto& a = modules[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.module_type, "rust_crate");
  EXPECT_EQ(a.description, "The A crate");
  EXPECT_EQ(a.entry_file, "src/lib.rs");
  EXPECT_EQ(a.dependencies, (std::vector<std::string>{"serde", "version"}));
  EXPECT_EQ(a.source_files, (std::vector<std::string>{"crates/a/src/inner/q.rs", "crates/a/src/lib.rs",
                                                      "crates/a/src/main.rs"}));
  // Compares every field: reaching the crate by name or through the glob must give the same
  // module.
  EXPECT_EQ(modules[1], a);
  EXPECT_EQ(modules[2].entry_file, "src/main.rs");
  EXPECT_EQ(modules[2].description, "");
}

// Without members the root manifest is itself the crate, and its id is the name. There is no src
// directory, so the entry file is unset and the source list empty.
TEST(ModuleDiscovery, SingleCrateAtTheRoot) {
  test::TempDir repo;
  structure_test_write(repo / "Cargo.toml", "[package]\nname = \"solo\"\n");
  auto modules = discover_modules(repo.path());
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].id, "solo");
  EXPECT_EQ(modules[0].entry_file, std::nullopt);
  EXPECT_TRUE(modules[0].source_files.empty());
}

// The trailing comma in the workspaces list would fail a strict JSON parser, yet packages/core
// must still be found. packages/ui has a manifest but no name and is left out.
TEST(ModuleDiscovery, PackageWorkspacesAndPnpm) {
  test::TempDir repo;
  structure_test_write(repo / "package.json",
                       "{\n  \"name\": \"root\",\n  \"workspaces\": [\n    \"packages/core\",\n    \"packages/ui\",\n  ]\n}\n");
  structure_test_write(repo / "packages/core/package.json",
                       "{\n  \"name\": \"@x/core\",\n  \"description\": \"Core\"\n}");
  structure_test_write(repo / "packages/core/src/main.tsx");
  structure_test_write(repo / "packages/core/src/util.ts");
  structure_test_write(repo / "packages/ui/package.json", "{\"private\": true}");  // no name
  structure_test_write(repo / "pnpm-workspace.yaml",
                       "packages:\n  - 'packages/core'\n\n  # apps\n  - \"apps/*\"\nother:\n  - 'tools'\n");
  structure_test_write(repo / "apps/web/package.json", "{\"name\": \"web\",\n\"description\": \"\"\n}");
  // The last candidate in the entry file list, reached because none of the others exists.
  structure_test_write(repo / "apps/web/index.js");
  structure_test_write(repo / "tools/package.json", "{\"name\": \"tools\"}");

  auto modules = discover_modules(repo.path());
  ASSERT_EQ(structure_test_ids(modules), (std::vector<std::string>{"packages/core", "apps/web"}));
  EXPECT_EQ(modules[0].name, "@x/core");
  EXPECT_EQ(modules[0].module_type, "ts_package");
  EXPECT_EQ(modules[0].description, "Core");
  EXPECT_EQ(modules[0].entry_file, "src/main.tsx");
  EXPECT_EQ(modules[0].source_files,
            (std::vector<std::string>{"packages/core/src/main.tsx", "packages/core/src/util.ts"}));
  EXPECT_EQ(modules[1].entry_file, "index.js");
  EXPECT_EQ(modules[1].description, "");
  EXPECT_TRUE(modules[1].dependencies.empty());
}

TEST(ModuleDiscovery, RootPackageWithoutWorkspaces) {
  test::TempDir repo;
  structure_test_write(repo / "package.json", "{\"name\": \"solo\", \"description\": \"One app\"}");
  structure_test_write(repo / "src/index.ts");
  auto modules = discover_modules(repo.path());
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].id, "solo");
  EXPECT_EQ(modules[0].description, "One app");
  EXPECT_EQ(modules[0].entry_file, "src/index.ts");
  EXPECT_EQ(modules[0].source_files, std::vector<std::string>{"src/index.ts"});

  // Without a name or workspaces the package pass adds nothing, and the directory fallback finds
  // no subdirectory either.
  test::TempDir nameless;
  structure_test_write(nameless / "package.json", "{\"private\": true}");
  EXPECT_TRUE(discover_modules(nameless.path()).empty());
}

// Files directly in the root make no module. In the second repository docs has no source file, and
// dist, build and .github are excluded by name at the top level. Inside lib the names dist and
// build are ordinary, so their files are kept.
TEST(ModuleDiscovery, TopLevelDirectories) {
  test::TempDir loose;
  structure_test_write(loose / "main.go");
  structure_test_write(loose / "README.md");
  EXPECT_TRUE(discover_modules(loose.path()).empty());

  test::TempDir repo;
  structure_test_write(repo / "src/main.go");
  structure_test_write(repo / "src/.cache/x.go");
  structure_test_write(repo / "lib/dist/z.js");
  structure_test_write(repo / "lib/build/w.py");
  structure_test_write(repo / "dist/bundle.js");
  structure_test_write(repo / "build/out.c");
  structure_test_write(repo / ".github/check.py");
  structure_test_write(repo / "docs/guide.md");
  auto modules = discover_modules(repo.path());
  ASSERT_EQ(structure_test_ids(modules), (std::vector<std::string>{"lib", "src"}));
  EXPECT_EQ(modules[0].module_type, "directory");
  EXPECT_EQ(modules[0].source_files, (std::vector<std::string>{"lib/build/w.py", "lib/dist/z.js"}));
  EXPECT_EQ(modules[1].source_files, std::vector<std::string>{"src/main.go"});
  // Fixes the JSON form as well: keys in the order of the struct's description, and an unset entry
  // file written as null.
  EXPECT_EQ(utils::json::to_json(modules[1]),
            R"({"id":"src","name":"src","module_type":"directory","description":"","entry_file":null,)"
            R"("dependencies":[],"source_files":["src/main.go"]})");
}

TEST(ModuleDiscovery, WalksStayInsideTheRepositoryAndEndOnCycles) {
  test::TempDir outside;
  structure_test_write(outside / "secret.go");
  test::TempDir repo;
  structure_test_write(repo / "app/main.go");
  structure_test_write(repo / "shared/util.go");
  fs::create_directory_symlink(repo.path(), repo / "app/loop");  // back to the root: a cycle
  fs::create_directory_symlink("..", repo / "app/up");          // the same, relative
  fs::create_directory_symlink(outside.path(), repo / "app/elsewhere");
  // A link to a file rather than a directory, so the rule for file targets is covered too.
  fs::create_symlink(outside / "secret.go", repo / "app/secret.go");
  fs::create_directory_symlink(repo / "shared", repo / "app/shared");
  fs::create_directory_symlink(outside.path(), repo / "outside");  // a top-level link out

  auto modules = discover_modules(repo.path());
  ASSERT_EQ(structure_test_ids(modules), (std::vector<std::string>{"app", "shared"}));
  // Through the links inside the repository: the root once (its app and shared
  // directories already walked or about to be), shared/util.go once.
  for (const auto& f : modules[0].source_files) EXPECT_EQ(f.find("secret"), std::string::npos) << f;
  // In byte order the walk of app meets loop before shared and up. It therefore reaches util.go
  // through app/loop, and the later links lead to directories already walked.
  EXPECT_EQ(modules[0].source_files, (std::vector<std::string>{"app/loop/shared/util.go", "app/main.go"}));
  // The record of walked directories lasts for one walk, so shared lists its file again as a
  // module of its own.
  EXPECT_EQ(modules[1].source_files, std::vector<std::string>{"shared/util.go"});
}

TEST(EndpointDiscovery, RouteLines) {
  test::TempDir repo;
  structure_test_write(repo / "src/routes/tasks.rs",
                       "Router::new()\n"
                       "    .route(\"/api/tasks\", get(list_tasks).post(create_task))\n"
                       "    .route(\"/api/tasks/{id}\",\n"
                       "        delete(remove_task))\n");
  structure_test_write(repo / "src/routes/users.ts",
                       "app.get('/users', handler);\nrouter.post(\"/users\", create);\n");
  structure_test_write(repo / "app/api/users/route.ts",
                       "export async function GET(req) {\n}\nexport function POST() {}\n");
  structure_test_write(repo / "src/routes/notes.md", "app.get('/x')");
  structure_test_write(repo / "lib/other.ts", "app.get('/ignored')");

  auto endpoints = discover_api_endpoints(repo.path());
  std::vector<std::string> seen;
  for (const auto& e : endpoints)
    seen.push_back(e.method + " " + e.path + " " + e.handler + " " + e.source_file + ":" + std::to_string(e.line));
  // src/routes comes before app/api because results follow the fixed directory list, not the
  // alphabet.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "GET /api/tasks list_tasks src/routes/tasks.rs:2",
                      "GET /users src/routes/users.ts:1 src/routes/users.ts:1",
                      "POST /users src/routes/users.ts:2 src/routes/users.ts:2",
                      "GET app/api/users/route.ts GET app/api/users/route.ts:1",
                      "POST app/api/users/route.ts POST app/api/users/route.ts:3",
                  }));
}

}  // namespace
}  // namespace zq::services::knowledge_graph
