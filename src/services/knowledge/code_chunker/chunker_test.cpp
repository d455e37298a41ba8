/*
 * Checks the chunker through its public calls, with inputs built so that line numbers, window
 * sizes and names can be worked out by hand. Generated statements are cut into windows, and a
 * shared helper then checks budget, hash and overlap for neighbouring chunks. Other cases pin
 * where a declaration's span begins, how batch reading drops files and how the reply is
 * serialised. A last test covers the extension table that the chunker's language ids and grammars
 * come from.
 */
#include "services/knowledge/code_chunker/chunker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/knowledge/code_chunker/language.h"
#include "tests/support/refused_grammar.h"
#include "tests/support/temp_dir.h"
#include "utils/crypto/sha256.h"
#include "utils/json/record.h"

namespace zq::services::code_chunker {
namespace {

// Statements of `width` bytes (the newline not counted), numbered so none repeat.
std::string chunker_test_lines(std::size_t count, std::size_t width, std::string_view lead = "") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = std::string(lead) + "v" + std::to_string(i) + " = ";
    // Cuts or pads to one byte less than `width`, because the ";" added next completes it. With
    // the newline a line then costs `width` + 1 bytes of a window's budget.
    line.resize(width - 1, 'x');
    out += line + ";\n";
  }
  return out;
}

// Every chunk within the budget; each next one starts inside the previous one
// with at least `overlap` bytes of whole lines in common.
void chunker_test_expect_windows(const std::vector<CodeChunk>& chunks, std::size_t budget, std::size_t overlap) {
  // ASSERT_* returns from the function it stands in, so this helper has to be void, and a failure
  // here ends the helper but not the calling test.
  ASSERT_GE(chunks.size(), 2u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The + 1 restores the last line's newline, which the joined text lacks but the budget counts.
    EXPECT_LE(chunks[i].text.size() + 1, budget) << i;
    EXPECT_EQ(chunks[i].hash, utils::sha256_hex(chunks[i].text));
    if (i == 0) continue;
    const auto& prev = chunks[i - 1];
    // Must hold before the subtraction below: the line numbers are unsigned, so a gap between the
    // chunks would wrap to a huge count.
    ASSERT_LE(chunks[i].start_line, prev.end_line) << i;
    auto shared_lines = prev.end_line - chunks[i].start_line + 1;
    // The shared tail: the last `shared_lines` lines of the previous chunk.
    std::size_t shared = 0;
    auto lines = split_lines(prev.text);
    for (std::size_t n = lines.size() - shared_lines; n < lines.size(); ++n) shared += lines[n].size() + 1;
    EXPECT_GE(shared, overlap) << i;
    // Comparing one line is enough to catch a shifted window, since the generated statements are
    // numbered and do not repeat.
    EXPECT_TRUE(chunks[i].text.starts_with(std::string(lines[lines.size() - shared_lines]))) << i;
  }
}

// Blank content is decided ahead of the extension: even a .md path gives "code" and no language
// here, not "markdown".
TEST(CodeChunker, WhitespaceOnlyDocumentHasNoChunks) {
  auto result = chunk_auto("  \n\t\n", "notes.md");
  EXPECT_EQ(result.chunk_type, "code");
  EXPECT_EQ(result.language, std::nullopt);
  EXPECT_TRUE(result.chunks.empty());
}

TEST(CodeChunker, ConfigurationFilesGetDocumentWindowsWithoutSymbols) {
  // 60 lines of 61 bytes make 3660 bytes, too much for one 1600-byte window: 26 lines take 1586
  // and a 27th would make 1647. The overlap needs 6 lines (366 bytes), as 5 give 305, short of
  // 320.
  auto text = chunker_test_lines(60, 60, "  ");
  // The upper-case extension still finds the "json" row. That row has a grammar, yet the file is
  // windowed as a document.
  auto result = chunk_auto(text, "data/Settings.JSON");
  EXPECT_EQ(result.chunk_type, "markdown");
  EXPECT_EQ(result.language, "json");
  chunker_test_expect_windows(result.chunks, kDocWindowBytes, kDocOverlapBytes);
  for (const auto& c : result.chunks) {
    EXPECT_EQ(c.language, "json");
    EXPECT_EQ(c.symbol_name, std::nullopt);
    EXPECT_EQ(c.symbol_type, std::nullopt);
  }
  EXPECT_EQ(result.chunks.front().start_line, 1u);
  EXPECT_EQ(result.chunks.back().end_line, 61u);  // the empty line after the last "\n"

  // The result's language stays empty because "md" has no row in the extension table, while the
  // chunk itself is labelled "markdown".
  auto doc = chunk_auto("# Title\n\nBody.\n", "README.md");
  EXPECT_EQ(doc.chunk_type, "markdown");
  EXPECT_EQ(doc.language, std::nullopt);
  ASSERT_EQ(doc.chunks.size(), 1u);
  EXPECT_EQ(doc.chunks[0].language, "markdown");
}

TEST(CodeChunker, TypeScriptExportsAndConstantsAreSymbols) {
  auto result = chunk_auto("export function f() {\n  return 1;\n}\nconst x = 1;", "src/a.ts");
  EXPECT_EQ(result.chunk_type, "code");
  EXPECT_EQ(result.language, "typescript");
  ASSERT_EQ(result.chunks.size(), 2u);
  // The export statement is the top-level node, so its type wins over that of the function inside,
  // and the name is taken from that function.
  EXPECT_EQ(result.chunks[0].symbol_type, "export");
  EXPECT_EQ(result.chunks[0].symbol_name, "f");
  EXPECT_EQ(result.chunks[0].text, "export function f() {\n  return 1;\n}");
  // A top-level const is typed "function" even when its value is a number, as the script symbol
  // table has it.
  EXPECT_EQ(result.chunks[1].symbol_type, "function");
  EXPECT_EQ(result.chunks[1].symbol_name, "x");
  EXPECT_EQ(result.chunks[1].start_line, 4u);
}

TEST(CodeChunker, CodeWithoutSymbolsFallsBackToCodeWindows) {
  struct Case {
    const char* path;
    const char* language;
  };
  const Case cases[] = {
      {"scripts/run.py", "python"},  // a grammar, but no def or class
      {"Dockerfile", "unknown"},     // no extension
      {"ci/x.dockerfile", "dockerfile"},
  };
  // 80 lines of 71 bytes make 5680 bytes. A 2400-byte window holds 33 of them (2343 bytes), so the
  // helper gets the two or more chunks it asks for.
  auto text = chunker_test_lines(80, 70);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = chunk_auto(text, c.path);
    EXPECT_EQ(result.chunk_type, "code");
    EXPECT_EQ(result.language, c.language);
    chunker_test_expect_windows(result.chunks, kCodeWindowBytes, kCodeOverlapBytes);
    for (const auto& chunk : result.chunks) EXPECT_EQ(chunk.symbol_type, std::nullopt);
  }
}

TEST(CodeChunker, LeadInLinesOpenTheNextDeclaration) {
  auto result = chunk_auto("use std::io;\nfn a() {}\n\n/// Docs.\nfn b() {}\n", "lib.rs");
  ASSERT_EQ(result.chunks.size(), 3u);
  EXPECT_EQ(result.chunks[0].text, "use std::io;");  // the header span, no symbol
  EXPECT_EQ(result.chunks[0].symbol_name, std::nullopt);
  EXPECT_EQ(result.chunks[1].text, "fn a() {}");
  EXPECT_EQ(result.chunks[1].symbol_name, "a");
  // The blank and doc-comment lines join b, as does the empty line after the
  // final "\n".
  EXPECT_EQ(result.chunks[2].text, "\n/// Docs.\nfn b() {}\n");
  EXPECT_EQ(result.chunks[2].start_line, 3u);
  EXPECT_EQ(result.chunks[2].end_line, 6u);

  // A sixth comment line up stays with the span above.
  auto six = chunk_auto("fn a() {}\n// 1\n// 2\n// 3\n// 4\n// 5\n// 6\nfn b() {}", "lib.rs");
  ASSERT_EQ(six.chunks.size(), 2u);
  EXPECT_EQ(six.chunks[0].text, "fn a() {}\n// 1");
  EXPECT_EQ(six.chunks[1].start_line, 3u);
}

TEST(CodeChunker, LargeDeclarationIsCutIntoNamedOverlappingWindows) {
  // The 100 inner lines cost 41 bytes each, 4100 in all, which is over the code budget. The
  // opening line is 1, the closing brace 102 and `small` 103.
  std::string body = "fn big() {\n" + chunker_test_lines(100, 40, "    let ") + "}\nfn small() {}";
  auto result = chunk_auto(body, "big.rs");
  ASSERT_GE(result.chunks.size(), 3u);
  // Drops the chunk of `small`, so that the overlap check runs inside one declaration. The size
  // assertion above keeps `end() - 1` valid.
  std::vector<CodeChunk> big(result.chunks.begin(), result.chunks.end() - 1);
  for (const auto& c : big) {
    EXPECT_EQ(c.symbol_name, "big");
    EXPECT_EQ(c.symbol_type, "function");
  }
  chunker_test_expect_windows(big, kCodeWindowBytes, kCodeOverlapBytes);
  EXPECT_EQ(big.front().start_line, 1u);
  EXPECT_EQ(big.back().end_line, 102u);
  EXPECT_EQ(result.chunks.back().symbol_name, "small");
}

TEST(CodeChunker, LineWindowsKeepLongLinesWhole) {
  std::string longline(3000, 'a');
  // The views point into `longline`, which therefore has to outlive the call.
  std::vector<std::string_view> lines{"one", longline, "two"};
  auto chunks = line_windows(lines, 10, kCodeWindowBytes, kCodeOverlapBytes, "rust");
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].text, "one");
  EXPECT_EQ(chunks[1].text, "one\n" + longline);  // the overlap tail, then the long line
  EXPECT_EQ(chunks[1].start_line, 11u);
  EXPECT_EQ(chunks[2].text, longline + "\ntwo");
  EXPECT_EQ(chunks[2].end_line, 13u);

  // Each line costs 5 bytes, so two fill the budget of 10 exactly and the third opens a new
  // window. With an overlap of 0 nothing is repeated.
  auto no_overlap = line_windows({"aaaa", "bbbb", "cccc"}, 0, 10, 0, "x");
  ASSERT_EQ(no_overlap.size(), 2u);
  EXPECT_EQ(no_overlap[1].text, "cccc");
  EXPECT_EQ(no_overlap[1].start_line, 3u);
}

TEST(CodeChunker, RefusedGrammarFallsBackToWindows) {
  test::RefusedGrammar refused(get_tree_sitter_language("rs"));
  // The language id still comes from the path, so it stays "rust" when the grammar cannot be used.
  // Both functions then land in one unnamed window.
  auto result = chunk_auto_with("fn a() {}\nfn b() {}\n", "lib.rs", refused.get());
  EXPECT_EQ(result.language, "rust");
  ASSERT_EQ(result.chunks.size(), 1u);
  EXPECT_EQ(result.chunks[0].symbol_type, std::nullopt);
  EXPECT_EQ(result.chunks[0].text, "fn a() {}\nfn b() {}\n");
}

TEST(CodeChunker, BatchLeavesOutWhatCannotBeRead) {
  test::TempDir dir;
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the batch reads them.
  std::ofstream(dir / "a.rs") << "fn a() {}\n";
  std::ofstream(dir / "bad.rs") << "fn \xff() {}\n";
  test::TempDir outside;
  std::ofstream(outside / "secret.rs") << "fn s() {}\n";
  // A link whose target lies outside the root is left out of the results, although the target
  // itself exists and is valid UTF-8.
  std::filesystem::create_symlink(outside / "secret.rs", dir / "link.rs");
  auto results = chunk_files_batch(dir.path(), {"a.rs", "missing.rs", "bad.rs", "link.rs", "../x.rs"});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].file_path, "a.rs");
  EXPECT_EQ(results[0].file_size, 10u);
  EXPECT_EQ(results[0].file_hash, utils::sha256_hex("fn a() {}\n"));
  EXPECT_EQ(utils::json::to_json(results[0]),
            R"({"file_path":"a.rs","file_hash":")" + utils::sha256_hex("fn a() {}\n") +
                R"(","file_size":10,"chunk_result":{"chunk_type":"code","language":"rust","chunks":[)"
                R"({"start_line":1,"end_line":2,"text":"fn a() {}\n","hash":")" +
                utils::sha256_hex("fn a() {}\n") + R"(","language":"rust","symbol_name":"a","symbol_type":"function"}]}})");
}

TEST(CodeChunkerLanguages, ExtensionTable) {
  struct Case {
    const char* ext;
    const char* id;
    bool grammar;
  };
  const Case cases[] = {
      {"c", "c", true},          {"hxx", "cpp", true},      {"rs", "rust", true},        {"ts", "typescript", true},
      {"cts", "typescript", true}, {"jsx", "javascript", true}, {"pyi", "python", true},  {"go", "go", true},
      {"rb", "ruby", true},      {"zsh", "bash", true},     {"scss", "css", true},        {"java", "java", true},
      {"html", "html", true},    {"json", "json", true},    {"kts", "kotlin", false},    {"yml", "yaml", false},
      {"htm", "unknown", false}, {"", "unknown", false},    {"dockerfile", "dockerfile", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    // Id and grammar are checked separately, since "kts" and "yml" have an id but no grammar.
    // "htm" has no row, although "html" has one.
    EXPECT_EQ(detect_language_id(c.ext), c.id);
    EXPECT_EQ(get_tree_sitter_language(c.ext) != nullptr, c.grammar);
  }
  EXPECT_EQ(get_tree_sitter_language("ts"), get_tree_sitter_language("tsx"));
  EXPECT_EQ(lower_extension("src/Main.RS"), "rs");
  EXPECT_EQ(lower_extension("Dockerfile"), "");
  // A name that is not valid UTF-8 counts as having no extension.
  EXPECT_EQ(lower_extension("x.\xff"), "");
}

}  // namespace
}  // namespace zq::services::code_chunker
