/*
 * Checks the hashes on small source trees and then the freshness checks that use them. Expected
 * values come from the known digest of empty input, from short_hash over a hand-joined string, or
 * from comparing two inputs that must or must not agree. The last test goes through the life of an
 * index: first no manifest, then one that covers only one of two modules.
 */
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "tests/support/temp_dir.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of zero bytes, which stands for both an empty file and a module with nothing
// readable.
constexpr const char* hashes_test_empty = "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void hashes_test_write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(PageIndexHashes, FileAndModuleHashes) {
  test::TempDir repo;
  hashes_test_write(repo / "empty.rs", "");
  hashes_test_write(repo / "a/x.rs", "fn a() {}");
  hashes_test_write(repo / "a/y.rs", "fn b() {}");
  hashes_test_write(repo / "b/p.rs", "fn a() {}");
  hashes_test_write(repo / "b/q.rs", "fn b() {}");
  EXPECT_EQ(compute_file_content_hash(repo.path(), "empty.rs"), hashes_test_empty);
  EXPECT_EQ(compute_file_content_hash(repo.path(), "missing.rs"), "");

  // The two modules have different paths but the same bytes in the same order. The missing file in
  // the middle of `a` adds nothing, so the hashes must be equal.
  ModuleInfo a{"a", "a", "directory", "", std::nullopt, {}, {"a/x.rs", "missing.rs", "a/y.rs"}};
  ModuleInfo b{"b", "b", "directory", "", std::nullopt, {}, {"b/p.rs", "b/q.rs"}};
  EXPECT_EQ(compute_module_hash(repo.path(), a), compute_module_hash(repo.path(), b));
  // With no readable file the stream gets no input, so the result is the digest of empty input and
  // not an empty string.
  ModuleInfo none{"n", "n", "directory", "", std::nullopt, {}, {"missing.rs"}};
  EXPECT_EQ(compute_module_hash(repo.path(), none), hashes_test_empty);

  // A rename keeps the module hash but gives the file and its symbols new ids.
  hashes_test_write(repo / "a/z.rs", "fn a() {}");
  ModuleInfo renamed{"a", "a", "directory", "", std::nullopt, {}, {"a/z.rs", "a/y.rs"}};
  EXPECT_EQ(compute_module_hash(repo.path(), renamed), compute_module_hash(repo.path(), a));
  EXPECT_NE(file_node_id("a", "a/z.rs"), file_node_id("a", "a/x.rs"));
  EXPECT_NE(symbol_node_id(file_node_id("a", "a/z.rs"), "a", "function"),
            symbol_node_id(file_node_id("a", "a/x.rs"), "a", "function"));
}

TEST(PageIndexHashes, ShortHashesAndSignatures) {
  // The first eight hex digits of the empty digest above.
  EXPECT_EQ(short_hash(""), "e3b0c442");
  // The explicit lengths are needed because a string built from a plain literal would stop at the
  // first NUL. Below, 21 is 8 + 1 + 3 + 1 + 8.
  EXPECT_EQ(file_node_id("m", "p"), short_hash(std::string("m\0p", 3)));
  EXPECT_EQ(symbol_node_id("0123abcd", "run", "function"), short_hash(std::string("0123abcd\0run\0function", 21)));
  SkeletonSymbol with{"run", "function", "public", "fn run(a: u8) { ... }", 1, 3};
  // Differs only by a second space after the colon; signatures are hashed as they stand, so even
  // this counts as a change.
  SkeletonSymbol spaced = with;
  spaced.signature = "fn run(a:  u8) { ... }";
  SkeletonSymbol without{"run", "function", "public", std::nullopt, 1, 3};
  SkeletonSymbol other_kind = without;
  other_kind.kind = "struct";
  EXPECT_EQ(symbol_signature_hash(with), short_hash("fn run(a: u8) { ... }"));
  EXPECT_NE(symbol_signature_hash(spaced), symbol_signature_hash(with));
  EXPECT_EQ(symbol_signature_hash(without), short_hash("function run"));
  EXPECT_NE(symbol_signature_hash(other_kind), symbol_signature_hash(without));
}

TEST(PageIndexHashes, FreshnessChecks) {
  test::TempDir repo;
  // Two top-level directories, which discover_modules reports as the modules "lib" and "src".
  hashes_test_write(repo / "src/a.go", "package a\n");
  hashes_test_write(repo / "lib/b.go", "package b\n");
  auto index = fs::path(index_dir_for_repo(repo.path().string()));
  // The index directory does not exist yet, which gives the same error as a missing manifest.
  EXPECT_EQ(check_freshness(index, {}).error(), "No manifest found in index directory");
  auto report = check_module_freshness(repo.path(), index);
  EXPECT_FALSE(report.has_manifest);
  EXPECT_EQ(report.total_modules, 2u);
  EXPECT_EQ(report.fresh_modules, 0u);
  EXPECT_EQ(report.stale_module_ids, (std::vector<std::string>{"lib", "src"}));

  // write_incremental_manifest does not create the directory and would fail silently without it.
  fs::create_directories(index);
  ModuleInfo src{"src", "src", "directory", "", std::nullopt, {}, {"src/a.go"}};
  auto a_hash = compute_file_content_hash(repo.path(), "src/a.go");
  ManifestModule entry{"src", "src.json", "", 1, 1, {}, compute_module_hash(repo.path(), src),
                       {{"src/a.go", a_hash, "01234567", {}}}};
  // Only "src" is recorded, so "lib" has to stay stale although its file has not changed.
  write_incremental_manifest(index, {entry});
  report = check_module_freshness(repo.path(), index);
  EXPECT_TRUE(report.has_manifest);
  EXPECT_EQ(report.fresh_modules, 1u);
  EXPECT_EQ(report.stale_modules, 1u);
  EXPECT_EQ(report.stale_module_ids, std::vector<std::string>{"lib"});

  // With a manifest present, asking about no files is a success with two empty lists.
  auto empty = check_freshness(index, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->fresh_files.empty() && empty->stale_files.empty());
  // The first and last pairs match the manifest. The second has another hash, and the third has a
  // recorded hash but under a path that the manifest does not list.
  auto checked = check_freshness(index, {{"src/a.go", a_hash}, {"src/a.go", "sha256:old"}, {"lib/b.go", a_hash},
                                         {"src/a.go", a_hash}});
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->fresh_files, (std::vector<std::string>{"src/a.go", "src/a.go"}));
  EXPECT_EQ(checked->stale_files, (std::vector<std::string>{"src/a.go", "lib/b.go"}));
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
