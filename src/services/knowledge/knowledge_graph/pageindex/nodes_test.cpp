/*
 * Checks how file nodes are built from skeletons, how old symbol summaries carry over, which key
 * types and line counts come out, and how one module's document and manifest entry reach the disk.
 * The node cases run a short source text through extract_skeleton and build_file_node and hand the
 * result to the function under test, so expected line numbers can be read off the literals. The
 * line count and module output cases work on real files in temporary directories.
 */
#include "services/knowledge/knowledge_graph/pageindex/nodes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"
#include "tests/support/temp_dir.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

namespace fs = std::filesystem;

void nodes_test_write(const fs::path& path, std::string_view text) {
  // An output stream does not create missing directories, so a path such as "src/lib.rs" needs its
  // parent made first.
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // caller reads it back.
  std::ofstream(path) << text;
}

// The old manifest's symbol entries and children for `skeleton`, with summaries.
std::pair<std::vector<ManifestSymbolEntry>, std::vector<PageIndexNode>> nodes_test_old(const CodeSkeleton& skeleton,
                                                                                       const std::string& module) {
  auto node = build_file_node(skeleton, 10, module);
  std::vector<ManifestSymbolEntry> entries;
  auto children = node.nodes.value_or(std::vector<PageIndexNode>{});
  // Symbols and children are paired by position: children[i] must belong to skeleton.symbols[i].
  // Without symbols the loop does not run and both lists stay empty.
  for (std::size_t i = 0; i < skeleton.symbols.size(); ++i) {
    const auto& s = skeleton.symbols[i];
    // The id is made from the file node's id, the name and the kind, without a line number, so a
    // symbol that only moves can still be matched to its old entry.
    entries.push_back({s.name, s.kind, symbol_node_id(node.node_id, s.name, s.kind), symbol_signature_hash(s)});
    children[i].summary = "about " + s.name;
  }
  return {entries, children};
}

TEST(PageIndexNodes, FileNodeTitlesAndSpans) {
  auto skeleton = extract_skeleton("src/lib.rs",
                                   "pub struct Config;\nimpl Config {}\npub fn run(\n    a: u8,\n) {}\nmod inner {}\n");
  auto node = build_file_node(skeleton, 6, "core");
  EXPECT_EQ(node.title, "lib.rs (6 lines)");
  EXPECT_EQ(node.file_path, "src/lib.rs");
  EXPECT_EQ(node.node_id, file_node_id("core", "src/lib.rs"));
  ASSERT_TRUE(node.nodes);
  std::vector<std::string> titles;
  for (const auto& c : *node.nodes) titles.push_back(c.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"struct Config", "impl ", "pub fn run( a: u8, ) { ... }", "inner"}));
  EXPECT_EQ((*node.nodes)[2].start_index, 3u);
  EXPECT_EQ((*node.nodes)[2].end_index, 5u);

  // Built by hand to fix the signature forms: one with a line break is cut to its first line, an
  // absent one gives "fn " and the name, and an empty one gives the bare name.
  CodeSkeleton lines{"x.go", "go", "", "", {}, {{"F", "function", "public", "func F(\nx int)", 4, std::nullopt},
                                                {"G", "function", "public", std::nullopt, 7, std::nullopt},
                                                {"H", "function", "public", "", 8, 9}}};
  auto scanned = build_file_node(lines, 0, "m");
  EXPECT_EQ(scanned.end_index, 0u);
  EXPECT_EQ((*scanned.nodes)[0].title, "func F(");
  EXPECT_EQ((*scanned.nodes)[0].end_index, 4u);  // no last line: the first
  EXPECT_EQ((*scanned.nodes)[1].title, "fn G");
  EXPECT_EQ((*scanned.nodes)[2].title, "H");

  // A file without symbols has no child list at all, not an empty one, so `nodes` must be tested
  // before use.
  auto no_symbols = build_file_node(extract_skeleton("a.md", "# x"), 1, "m");
  EXPECT_FALSE(no_symbols.nodes);
}

TEST(PageIndexNodes, SymbolDiffsCarrySummariesOver) {
  const std::string module = "core";
  auto before = extract_skeleton("src/lib.rs", "fn a(x: u8) {}\nfn b() {}\nfn c() {}\n");
  auto [entries, children] = nodes_test_old(before, module);
  // An unchanged symbol without a summary must give an empty string, not an absent value, which
  // stands for a changed or new symbol.
  children[2].summary.reset();  // c was never summarised

  // a moves down two lines; b's signature changes; c stays.
  auto after = extract_skeleton("src/lib.rs", "fn b(y: u8) {}\n\n\nfn a(x: u8) {}\nfn c() {}\nfn d() {}\n");
  auto node = build_file_node(after, 6, module);
  auto diffs = diff_symbols(*node.nodes, entries, children, after.symbols, node.node_id);
  ASSERT_EQ(diffs.size(), 4u);
  EXPECT_EQ(diffs[0].kept_summary, std::nullopt);  // b: changed signature
  EXPECT_EQ(diffs[1].kept_summary, "about a");     // a: moved, same signature
  EXPECT_EQ(diffs[2].kept_summary, "");            // c: unchanged, no old summary
  EXPECT_EQ(diffs[3].kept_summary, std::nullopt);  // d: new
  EXPECT_EQ(diffs[3].index, 3u);
}

TEST(PageIndexNodes, KeyTypesAndFileMap) {
  std::string text;
  // Twelve structs and the trait make the 13 names: the enum repeats S0, which is listed once, and
  // the alias T is left out.
  for (int i = 0; i < 12; ++i) text += "struct S" + std::to_string(i) + ";\n";
  text += "enum S0 {}\ntype T = u8;\ntrait Tr {}\n";
  PageIndexDocument doc{"m", std::nullopt,
                        {build_file_node(extract_skeleton("a.rs", text), 15, "m"),
                         build_file_node(extract_skeleton("b.rs", "struct Late;\n"), 1, "m")}};
  auto types = collect_key_types(doc);
  ASSERT_EQ(types.size(), 13u);  // the first file takes the list past ten; the second is not read
  EXPECT_EQ(types.front(), "S0");
  EXPECT_EQ(types[11], "S11");
  EXPECT_EQ(types.back(), "Tr");

  // Two nodes now share the path "b.rs". The map is keyed by path, so it has two entries for three
  // nodes, and the later node wins.
  doc.structure.push_back(doc.structure[1]);
  doc.structure.back().title = "again";
  auto map = build_file_node_map(doc);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("b.rs").title, "again");
}

TEST(PageIndexNodes, LineCounts) {
  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("a"), 1u);
  EXPECT_EQ(count_lines("a\n"), 1u);
  EXPECT_EQ(count_lines("a\r\nb"), 2u);
  EXPECT_EQ(count_lines("\n\n"), 2u);
  test::TempDir repo;
  nodes_test_write(repo / "a.rs", "1\n2\n3");
  // The byte 0xff cannot occur in UTF-8. Had this file been counted, the sum below would be 4; the
  // expected 3 comes from a.rs alone.
  nodes_test_write(repo / "bad.rs", "\xff\n");
  EXPECT_EQ(count_source_lines(repo.path(), {"a.rs", "bad.rs", "missing.rs"}), 3u);
}

TEST(PageIndexNodes, ModuleOutputWithoutManifestAndForAnUnlistedModule) {
  test::TempDir repo;
  nodes_test_write(repo / "src/lib.rs", "pub struct Config;\n");
  // The id holds a slash, so the document goes to "packages/core.json", in a subdirectory that the
  // write has to make.
  ModuleInfo module{"packages/core", "core", "directory", "", std::nullopt, {}, {"src/lib.rs"}};
  auto skeleton = extract_skeleton("src/lib.rs", "pub struct Config;\n");
  ModuleOutput output{PageIndexDocument{module.id, "Core.", {build_file_node(skeleton, 1, module.id)}},
                      {{"src/lib.rs", skeleton}}};
  // The index lives elsewhere than under the repository: the root is given.
  test::TempDir elsewhere;
  auto index = elsewhere / "idx";
  PageIndexBuildResult result;
  write_module_output(index, repo.path(), module, output, result);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.modules_built, 1u);
  EXPECT_TRUE(load_existing_module_doc(index, module.id));
  EXPECT_FALSE(fs::exists(index / "_manifest.json"));

  ManifestModule other{"other", "other.json", "", 0, 0, {}, "h", {}};
  auto manifest = make_manifest({other});
  // One module is listed but the total says 7, so finding 7 afterwards shows that the write keeps
  // this field and does not recount.
  manifest.total_modules = 7;
  ASSERT_TRUE(write_pageindex_file(index / "_manifest.json", to_pageindex_text(manifest)));
  write_module_output(index, repo.path(), module, output, result);
  auto after = load_existing_manifest(index);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->total_modules, 7u);
  ASSERT_EQ(after->modules.size(), 2u);
  const auto& entry = after->modules[1];
  EXPECT_EQ(entry.name, "packages/core");
  EXPECT_EQ(entry.index_path, "packages/core.json");
  EXPECT_EQ(entry.doc_description, "Core.");
  EXPECT_EQ(entry.source_lines, 1u);
  EXPECT_EQ(entry.key_types, std::vector<std::string>{"Config"});
  EXPECT_EQ(entry.file_hash, compute_module_hash(repo.path(), module));
  ASSERT_EQ(entry.file_entries.size(), 1u);
  ASSERT_EQ(entry.file_entries[0].symbols.size(), 1u);
  EXPECT_EQ(entry.file_entries[0].symbols[0].node_id, (*output.document.structure[0].nodes)[0].node_id);
  EXPECT_FALSE(fs::exists(index / "_manifest.json.tmp"));

  // A second write of the same module replaces its entry.
  write_module_output(index, repo.path(), module, output, result);
  EXPECT_EQ(load_existing_manifest(index)->modules.size(), 2u);
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
