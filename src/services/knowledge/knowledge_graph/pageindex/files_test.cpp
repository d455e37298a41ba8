/*
 * Checks naming, loading, text form and replacement of index files against a real temporary
 * directory. Hand-written JSON goes in through files_test_write, so the loaders also meet text
 * that the writer would not produce. Records built in memory go the other way, through
 * to_pageindex_text, and are compared as text or read back. Each test makes its own TempDir, so
 * nothing carries over from one to the next.
 */
#include "services/knowledge/knowledge_graph/pageindex/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

namespace fs = std::filesystem;

// The parent directories come first because an ofstream does not create them.
void files_test_write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(PageIndexFiles, IndexDirectoryAndDocumentNames) {
  EXPECT_EQ(index_dir_for_repo("/w", "r1"), "/w/.zelqo/pageindex/r1");
  EXPECT_EQ(index_dir_for_repo("/w"), "/w/.zelqo/pageindex");
  struct Case {
    const char* id;
    const char* file;
  };
  // The id with a slash needs a subdirectory; "", "." and ".." must each get a file name of their
  // own.
  const Case cases[] = {{"packages/core", "packages/core.json"}, {"", "_root_0.json"}, {".", "_root_1.json"},
                        {"..", "_root_2.json"}, {"core", "core.json"}};
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(module_doc_file_name(c.id), c.file);
    PageIndexDocument doc{c.id, std::nullopt, {}};
    auto path = dir / module_doc_file_name(c.id);
    // write_pageindex_file creates no directories, so the test has to make "packages" before the
    // first case.
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_pageindex_file(path, to_pageindex_text(doc)));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    auto loaded = load_existing_module_doc(dir.path(), c.id);
    ASSERT_TRUE(loaded);
    // The document holds the raw id, not the file name, so a match shows that each id leads back
    // to its own document.
    EXPECT_EQ(loaded->doc_name, c.id);
  }
  // The slash in "packages/core" became a real directory level and was not escaped.
  EXPECT_TRUE(fs::is_directory(dir / "packages"));
}

TEST(PageIndexFiles, ManifestDefaultsAreWrittenBack) {
  test::TempDir dir;
  // This manifest lacks "language" and the entry's "symbols", and has an unknown "extra" key; it
  // must still load.
  files_test_write(dir / "_manifest.json", R"({"version": "1.0", "generated_at": "t", "total_modules": 1,
    "total_source_files": 2, "extra": true, "modules": [{"name": "core", "index_path": "core.json",
    "doc_description": "", "source_files": 2, "source_lines": 9, "key_types": ["Config"], "file_hash": "sha256:x",
    "file_entries": [{"file_path": "a.rs", "content_hash": "sha256:y", "node_id": "01234567"}]}]})");
  auto manifest = load_existing_manifest(dir.path());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->language, "");
  ASSERT_EQ(manifest->modules.size(), 1u);
  EXPECT_TRUE(manifest->modules[0].file_entries[0].symbols.empty());
  auto text = to_pageindex_text(*manifest);
  // Fields absent from the input are written out with their empty defaults, while the unknown key
  // is lost in the round trip.
  EXPECT_NE(text.find("\"language\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"symbols\": []"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);

  // Here the module has no "file_entries" at all, which reads as an empty list and is written back
  // as [].
  files_test_write(dir / "m2/_manifest.json", R"({"version": "1.0", "generated_at": "t", "total_modules": 0,
    "total_source_files": 0, "modules": [{"name": "core", "index_path": "core.json", "doc_description": "",
    "source_files": 0, "source_lines": 0, "key_types": [], "file_hash": "h"}]})");
  auto without_entries = load_existing_manifest(dir / "m2");
  ASSERT_TRUE(without_entries);
  EXPECT_TRUE(without_entries->modules[0].file_entries.empty());
  EXPECT_NE(to_pageindex_text(*without_entries).find("\"file_entries\": []"), std::string::npos);
}

TEST(PageIndexFiles, MalformedManifestsReadAsNoIndex) {
  // In order: a string where a number belongs, no "modules", a repeated "version" key, text after
  // the closing brace, and a byte that is not valid UTF-8. Unlike "language", a missing "modules"
  // has no default and rejects the whole manifest.
  const char* cases[] = {
      R"({"version": "1.0", "generated_at": "t", "total_modules": "1", "total_source_files": 0, "modules": []})",
      R"({"version": "1.0", "generated_at": "t", "total_modules": 0, "total_source_files": 0})",
      R"({"version": "1.0", "version": "1.1", "generated_at": "t", "total_modules": 0, "total_source_files": 0, "modules": []})",
      R"({"version": "1.0", "generated_at": "t", "total_modules": 0, "total_source_files": 0, "modules": []} x)",
      "{\"version\": \"\xff\"}",
  };
  for (const char* text : cases) {
    test::TempDir dir;
    files_test_write(dir / "_manifest.json", text);
    EXPECT_FALSE(load_existing_manifest(dir.path())) << text;
  }
  // A directory without a manifest gives the same empty result as a malformed one.
  test::TempDir empty;
  EXPECT_FALSE(load_existing_manifest(empty.path()));
}

TEST(PageIndexFiles, NodesKeepWhatTheyHaveAndTheTextForm) {
  // The child has a summary but neither nodes nor a path, so both keys must be missing from its
  // JSON.
  PageIndexNode child{"fn run()", 2, 4, "89abcdef", "Runs — fast", std::nullopt, std::nullopt, std::nullopt};
  PageIndexNode file{"main.rs (4 lines)", 1, 4, "01234567", std::nullopt, std::nullopt,
                     std::vector<PageIndexNode>{child}, "src/main.rs"};
  // An empty node list is not the same as none: this node must print "nodes": [], where the child
  // above prints no such key.
  PageIndexNode bare{"lib.rs (1 lines)", 1, 1, "76543210", std::nullopt, std::nullopt,
                     std::vector<PageIndexNode>{}, std::nullopt};
  PageIndexDocument doc{"core", std::nullopt, {file, bare}};
  auto text = to_pageindex_text(doc);
  // Comparing the whole text pins down key order, indentation, the unescaped dash, the omission of
  // unset fields and the missing final line feed.
  EXPECT_EQ(text,
            "{\n"
            "  \"doc_name\": \"core\",\n"
            "  \"structure\": [\n"
            "    {\n"
            "      \"title\": \"main.rs (4 lines)\",\n"
            "      \"start_index\": 1,\n"
            "      \"end_index\": 4,\n"
            "      \"node_id\": \"01234567\",\n"
            "      \"nodes\": [\n"
            "        {\n"
            "          \"title\": \"fn run()\",\n"
            "          \"start_index\": 2,\n"
            "          \"end_index\": 4,\n"
            "          \"node_id\": \"89abcdef\",\n"
            "          \"summary\": \"Runs — fast\"\n"
            "        }\n"
            "      ],\n"
            "      \"file_path\": \"src/main.rs\"\n"
            "    },\n"
            "    {\n"
            "      \"title\": \"lib.rs (1 lines)\",\n"
            "      \"start_index\": 1,\n"
            "      \"end_index\": 1,\n"
            "      \"node_id\": \"76543210\",\n"
            "      \"nodes\": []\n"
            "    }\n"
            "  ]\n"
            "}");
  test::TempDir dir;
  // The text ends in "}", so cutting one character reopens the object for another key. A final
  // line feed would break this step.
  files_test_write(dir / "core.json", text.substr(0, text.size() - 1) + ", \"extra\": 1}");
  auto loaded = load_existing_module_doc(dir.path(), "core");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, doc);
}

TEST(PageIndexFiles, IncrementalManifestReplacesTheOldOne) {
  test::TempDir dir;
  // The old content is not a loadable manifest, which does not matter because the new one is built
  // from the module list alone.
  files_test_write(dir / "_manifest.json", "{}");
  ManifestModule m{"core", "core.json", "d", 3, 10, {}, "sha256:x", {}};
  // The same module is passed twice to show that totals follow the list without removing
  // duplicates: 2 modules and 3 + 3 = 6 files.
  write_incremental_manifest(dir.path(), {m, m});
  auto manifest = load_existing_manifest(dir.path());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "1.0");
  EXPECT_EQ(manifest->total_modules, 2u);
  EXPECT_EQ(manifest->total_source_files, 6u);
  // The time is in UTC, with the offset spelled as digits and not as "Z".
  EXPECT_TRUE(manifest->generated_at.ends_with("+00:00"));
  EXPECT_FALSE(fs::exists(dir / "_manifest.json.tmp"));
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
