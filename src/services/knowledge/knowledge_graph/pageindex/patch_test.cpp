/*
 * Runs the patch on a real repository and on index documents written by hand. The fixture lays out
 * two crates whose files share the name main.rs, so that the line count in a title matters. The
 * tests store documents with one-line symbol nodes and a manifest, call patch_pageindex, and then
 * compare its counts and errors and the documents read back. Source lengths and node titles depend
 * on each other and have to be changed together.
 */
#include "services/knowledge/knowledge_graph/pageindex/patch.h"

#include <gtest/gtest.h>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

namespace fs = std::filesystem;

// `first` followed by filler lines up to `lines` lines in all.
std::string patch_test_source(std::string first, int lines) {
  // Starts at the number of lines already present: a two-line `first` and 120 lines give 118
  // fillers. A text that is long enough is returned unchanged.
  for (int i = static_cast<int>(std::count(first.begin(), first.end(), '\n')); i < lines; ++i) first += "// x\n";
  return first;
}

PageIndexNode patch_test_child(std::string title, std::uint64_t line) {
  PageIndexNode child;
  child.title = std::move(title);
  child.node_id = child.title;
  child.start_index = line;
  // Equal start and end lines are the state the patch completes; a larger end would make it skip
  // the node.
  child.end_index = line;
  return child;
}

PageIndexNode patch_test_file(std::string title, std::optional<std::string> path, std::vector<PageIndexNode> children) {
  PageIndexNode node;
  node.title = std::move(title);
  node.node_id = node.title;
  node.file_path = std::move(path);
  // The list is set even when `children` is empty, so such a node has a child list without
  // entries, not an absent one.
  node.nodes = std::move(children);
  return node;
}

ManifestModule patch_test_entry(std::string name) {
  ManifestModule m;
  m.name = name;
  // Must be the name under which the fixture's `write` stores the document, or the patch will not
  // find it.
  m.index_path = module_doc_file_name(name);
  return m;
}

// Sets up the repository and an empty index directory for each test. Member order matters: `repo`
// and `index` are initialised from `dir`, which is therefore declared first and destroyed last.
class PageIndexPatch : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("Cargo.toml", "[workspace]\nmembers = [\"app\", \"twin\"]\n");
    repo.write("app/Cargo.toml", "[package]\nname = \"app\"\n");
    const std::string parse = "pub fn parse() {\n}\n";
    // In app the two main.rs files have 120 and 100 lines, so a count picks one of them. In twin
    // both have 120, which leaves only their order to decide.
    repo.write("app/src/main.rs", patch_test_source(parse, 120));
    repo.write("app/src/cli/main.rs", patch_test_source(parse, 100));
    repo.write("app/src/lib.rs", "pub struct Config {\n    a: u8,\n}\npub fn one() {}\n");
    repo.write("twin/Cargo.toml", "[package]\nname = \"twin\"\n");
    repo.write("twin/src/a/main.rs", patch_test_source(parse, 120));
    repo.write("twin/src/b/main.rs", patch_test_source(parse, 120));
    repo.commit_all("crates");
    fs::create_directories(index);
  }

  void write(const std::string& module, std::vector<PageIndexNode> nodes) {
    // A failed fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(write_pageindex_file(index / module_doc_file_name(module),
                                     to_pageindex_text(PageIndexDocument{module, "d", std::move(nodes)})));
  }
  void manifest(std::vector<ManifestModule> modules) {
    ASSERT_TRUE(write_pageindex_file(index / kManifestName, to_pageindex_text(make_manifest(modules))));
  }
  // Dereferences without a check, so the module's document must have been written before.
  PageIndexDocument doc(const std::string& module) { return *load_existing_module_doc(index, module); }

  test::TempDir dir;
  test::GitRepo repo{dir / "repo"};
  fs::path index = fs::path(index_dir_for_repo((dir / "repo").string()));
};

// "function" does not contain "fn ", so that title is read from its start and gives "export".
// After "impl " the first word is taken, which is the trait and not the type.
TEST_F(PageIndexPatch, TitleSymbolNames) {
  for (const auto& [title, name] : std::vector<std::pair<std::string, std::string>>{
           {"pub fn parse(input: &str) {", "parse"},
           {"export function parse(x) {", "export"},
           {"struct Config", "Config"},
           {"impl Display for Config", "Display"},
           {"interface Über_1 {", "Über_1"},
           {"async fn run", "run"},
           {"(weird", ""},
       })
    EXPECT_EQ(title_symbol_name(title), name) << title;
}

TEST_F(PageIndexPatch, ResolvesFilesByTitleAndCompletesSymbols) {
  auto parse = [] { return std::vector<PageIndexNode>{patch_test_child("pub fn parse() {", 1)}; };
  // The first three titles hold a count that fits one file. "0x78" and "120a" are not decimal
  // counts and the bare "main.rs" has none, so with two candidates these nodes stay without a
  // path.
  write("app", {
                   patch_test_file("main.rs (120 lines)", std::nullopt, parse()),
                   patch_test_file("main.rs (+120 lines)", std::nullopt, parse()),
                   patch_test_file("main.rs (100 lines)", std::nullopt, parse()),
                   patch_test_file("main.rs (0x78 lines)", std::nullopt, parse()),
                   patch_test_file("main.rs (120a lines)", std::nullopt, parse()),
                   patch_test_file("main.rs", std::nullopt, parse()),
                   // A stale path is kept, but the file found by title completes the symbols.
                   patch_test_file("lib.rs (4 lines)", "app/src/gone.rs",
                                   {patch_test_child("struct Config", 1), patch_test_child("fn Conf", 2),
                                    patch_test_child("pub fn one() {}", 4)}),
               });
  write("twin", {patch_test_file("main.rs (120 lines)", std::nullopt, parse())});
  write("done", {patch_test_file("x.rs (1 lines)", std::nullopt, {})});
  // "gone" is listed without a document, to show that its read error does not keep the other
  // modules from being patched.
  manifest({patch_test_entry("app"), patch_test_entry("twin"), patch_test_entry("done"), patch_test_entry("gone")});

  auto result = patch_pageindex(repo.path(), index);
  EXPECT_EQ(result.modules_patched, 2u);
  // Three paths in app and one in twin. The lib.rs node keeps its old path and is not counted
  // here, but it is the fifth patched file, and its two completed symbols bring that total to 6.
  EXPECT_EQ(result.file_paths_added, 4u);
  EXPECT_EQ(result.files_patched, 5u);
  EXPECT_EQ(result.symbols_patched, 6u);
  EXPECT_EQ(result.errors, std::vector<std::string>{"Failed to read gone.json: No such file or directory"});

  auto app = doc("app").structure;
  const std::vector<std::optional<std::string>> paths{
      "app/src/main.rs", "app/src/main.rs", "app/src/cli/main.rs", std::nullopt, std::nullopt, std::nullopt,
      "app/src/gone.rs"};
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(app[i].file_path, paths[i]) << app[i].title;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ((*app[i].nodes)[0].end_index, paths[i] ? 2u : 1u) << app[i].title;
  const auto& lib = *app[6].nodes;
  EXPECT_EQ(lib[0].end_index, 3u);  // equal name and line
  EXPECT_EQ(lib[1].end_index, 3u);  // within 3 lines, "Conf" a prefix of "Config"
  EXPECT_EQ(lib[2].end_index, 4u);  // a one-line symbol leaves the node as it was
  EXPECT_EQ(doc("twin").structure[0].file_path, "twin/src/a/main.rs");  // both 120 lines: the first

  // Nothing left to do: nothing rewritten, no temporary file, zero counts.
  const auto before = utils::read_file(index / "app.json");
  // This module had nothing to patch in the first run either, so its document must also stay the
  // same byte for byte.
  const auto done_before = utils::read_file(index / "done.json");
  auto again = patch_pageindex(repo.path(), index);
  EXPECT_EQ(again.modules_patched + again.files_patched + again.symbols_patched + again.file_paths_added, 0u);
  // The missing document is reported again, since the patch does not alter the manifest that lists
  // it.
  EXPECT_EQ(again.errors, result.errors);
  EXPECT_EQ(utils::read_file(index / "app.json"), before);
  EXPECT_EQ(utils::read_file(index / "done.json"), done_before);
  for (const auto& entry : fs::directory_iterator(index))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST_F(PageIndexPatch, WithoutAManifestNothingIsDone) {
  // The index directory exists but is empty, so the patch returns before it looks at a module.
  auto result = patch_pageindex(repo.path(), index);
  EXPECT_EQ(result.errors, std::vector<std::string>{"No existing _manifest.json found"});
  EXPECT_EQ(result.modules_patched + result.file_paths_added, 0u);
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
