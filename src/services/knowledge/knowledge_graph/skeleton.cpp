/*
 * Builds a short outline of a source file, with its imports, its declarations and a hash of the
 * outline text. The extension picks the language and the grammar; when a tree can be parsed, its
 * top-level nodes are classified one by one, otherwise the lines are matched against keyword
 * prefixes. Both ways start from skeleton_start, gather outline lines beside the imports and
 * symbols, and end in skeleton_finish, which must come last because it joins and hashes those
 * lines. The two differ in detail: parsed symbols have an end line and a shortened signature,
 * scanned ones keep the raw line.
 */
#include "services/knowledge/knowledge_graph/skeleton.h"

#include <array>
#include <filesystem>
#include <span>
#include <utility>

#include "services/knowledge/code_chunker/chunker.h"
#include "services/knowledge/code_chunker/language.h"
#include "services/knowledge/code_chunker/symbols.h"
#include "services/knowledge/code_chunker/syntax_tree.h"
#include "utils/crypto/sha256.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph {

namespace {

namespace cc = code_chunker;

bool skeleton_one_of(std::span<const std::string_view> list, std::string_view s) {
  for (auto item : list)
    if (item == s) return true;
  return false;
}

bool skeleton_starts_with_any(std::string_view line, std::span<const std::string_view> prefixes) {
  for (auto p : prefixes)
    if (line.starts_with(p)) return true;
  return false;
}

// The spans point to static arrays and so stay valid after the return. A language without a table
// gets an empty span, and then no node counts as an import.
std::span<const std::string_view> skeleton_import_kinds(std::string_view id) {
  static constexpr std::array<std::string_view, 1> c{"preproc_include"};
  static constexpr std::array<std::string_view, 1> go{"import_declaration"};
  static constexpr std::array<std::string_view, 2> rust{"use_declaration", "extern_crate_declaration"};
  static constexpr std::array<std::string_view, 2> java{"import_declaration", "package_declaration"};
  static constexpr std::array<std::string_view, 2> python{"import_statement", "import_from_statement"};
  static constexpr std::array<std::string_view, 2> script{"import_statement", "import"};
  if (id == "c" || id == "cpp") return c;
  if (id == "go") return go;
  if (id == "rust") return rust;
  if (id == "java") return java;
  if (id == "python") return python;
  if (id == "typescript" || id == "javascript") return script;
  return {};
}

// Languages without a rule of their own, C and C++ among them, count as public, so a static C
// function does too.
std::string skeleton_visibility(std::string_view id, std::string_view kind, std::string_view text,
                                std::string_view name) {
  if (id == "rust") {
    // Tested apart because "pub " needs the space. Any other restricted form, such as pub(super),
    // falls through to private.
    if (text.starts_with("pub(crate)")) return "pub(crate)";
    return text.starts_with("pub ") ? "public" : "private";
  }
  if (id == "java") {
    // Over the whole node, body included: a class with a public method is public.
    if (text.find("public ") != std::string_view::npos) return "public";
    // Reached when no "public " occurs in the node, so the widest word wins: a class with
    // protected and private members is protected.
    if (text.find("protected ") != std::string_view::npos) return "protected";
    if (text.find("private ") != std::string_view::npos) return "private";
    return "internal";
  }
  if (id == "python") return name.starts_with("_") ? "private" : "public";
  // Goes by the first letter beyond ASCII too: Ärger is public and ärger private.
  if (id == "go") return utils::starts_with_upper_case(name) ? "public" : "private";
  if (id == "typescript" || id == "javascript")
    return kind == "export_statement" || text.starts_with("export ") ? "public" : "private";
  return "public";
}

// Private and internal both give an empty prefix. The caller still adds its space, so such outline
// lines begin with a blank.
std::string_view skeleton_prefix(std::string_view visibility) {
  if (visibility == "public") return "pub";
  if (visibility == "pub(crate)") return "pub(crate)";
  if (visibility == "protected") return "protected";
  return "";
}

// Cuts at the first brace: "struct A {" becomes "struct A { ... }". Without a brace find returns
// npos, and the whole line is kept before the suffix.
std::string skeleton_before_brace(std::string_view line) {
  return std::string(utils::trim_whitespace(line.substr(0, line.find('{')))) + " { ... }";
}

// Rows count from 0. The result is empty when the start row lies past the last line, or when a
// Rust declaration gives no text before its brace; the caller then falls back to kind and name.
std::optional<std::string> skeleton_signature(std::string_view id, const std::vector<std::string_view>& lines,
                                              std::size_t start_row, std::size_t end_row) {
  if (start_row >= lines.size()) return std::nullopt;
  auto line = utils::trim_whitespace(lines[start_row]);
  if (id == "go" || id == "typescript" || id == "javascript") {
    if (line.find('{') != std::string_view::npos) return skeleton_before_brace(line);
    return std::string(line);
  }
  if (id == "rust") {
    if (line.find('{') != std::string_view::npos) return skeleton_before_brace(line);
    std::string gathered;
    // Reads at most six rows, the first and five more, and never past the node's own end, so the
    // next declaration cannot leak into the signature.
    std::size_t last = std::min(start_row + 5, end_row);
    for (std::size_t row = start_row; row <= last && row < lines.size(); ++row) {
      auto piece = utils::trim_whitespace(lines[row]);
      gathered.append(piece);
      // The space keeps words of neighbouring rows apart: "fn run(", "a: u32," and ") -> u32 {"
      // join as "fn run( a: u32, ) -> u32 {".
      gathered.push_back(' ');
      if (piece.find('{') != std::string_view::npos) break;
    }
    // When no brace was found the whole gathered text is the head, so a constant ends in " { ...
    // }" as well.
    auto head = utils::trim_whitespace(std::string_view(gathered).substr(0, gathered.find('{')));
    if (head.empty()) return std::nullopt;
    return std::string(head) + " { ... }";
  }
  if (id == "python") return line.ends_with(":") ? std::string(line) : std::string(line) + ":";
  // The remaining languages, C, C++ and Java among them, keep the trimmed first row as it is,
  // brace included.
  return std::string(line);
}

std::string skeleton_join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Call once, after the last outline line is added: the hash covers the joined text, so a later
// change to it would leave the two out of step.
void skeleton_finish(CodeSkeleton& skeleton, const std::vector<std::string>& lines) {
  skeleton.skeleton = skeleton_join(lines);
  skeleton.skeleton_hash = utils::sha256_hex(skeleton.skeleton);
}

// Fills what both extraction ways share. The language comes from the extension alone, not from the
// content.
CodeSkeleton skeleton_start(std::string_view file_path, std::string& ext) {
  ext = cc::lower_extension(std::filesystem::path(std::string(file_path)));
  CodeSkeleton skeleton;
  skeleton.file_path = std::string(file_path);
  skeleton.language = std::string(cc::detect_language_id(ext));
  return skeleton;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as word characters, so
// trimming a name cannot cut one in half. The cast is needed because isalnum is undefined for
// negative values.
bool skeleton_is_word_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_';
}

// Prefixes compared with the start of a trimmed line, imports first. An empty declarations span
// means the scan finds imports but no symbols.
struct SkeletonLineRules {
  std::span<const std::string_view> imports;
  std::span<const std::string_view> declarations;
};

// The trailing space in most prefixes makes them match whole words: "type " does not match
// "typeof". The spans refer to static arrays, and an unknown language gets two empty ones.
SkeletonLineRules skeleton_line_rules(std::string_view id) {
  static constexpr std::array<std::string_view, 1> c_imports{"#include"};
  static constexpr std::array<std::string_view, 1> go_imports{"import "};
  static constexpr std::array<std::string_view, 2> go_decls{"func ", "type "};
  static constexpr std::array<std::string_view, 2> rust_imports{"use ", "extern crate "};
  static constexpr std::array<std::string_view, 11> rust_decls{"pub fn ",   "fn ",     "pub struct ", "struct ",
                                                              "pub enum ", "enum ",   "pub trait ",  "trait ",
                                                              "impl ",     "pub type ", "type "};
  static constexpr std::array<std::string_view, 2> java_imports{"import ", "package "};
  static constexpr std::array<std::string_view, 2> python_imports{"import ", "from "};
  static constexpr std::array<std::string_view, 2> python_decls{"def ", "class "};
  static constexpr std::array<std::string_view, 2> script_imports{"import ", "require("};
  static constexpr std::array<std::string_view, 8> script_decls{
      "export function ", "function ", "export class ", "class ", "export interface ", "interface ", "export type ",
      "export const "};
  if (id == "c" || id == "cpp") return {c_imports, {}};
  if (id == "go") return {go_imports, go_decls};
  if (id == "rust") return {rust_imports, rust_decls};
  if (id == "java") return {java_imports, {}};
  if (id == "python") return {python_imports, python_decls};
  if (id == "typescript" || id == "javascript") return {script_imports, script_decls};
  return {};
}

// Folds the different function keywords into one kind. Modifiers such as pub and export give
// nothing, which lets the caller move on to the next word.
std::optional<std::string_view> skeleton_keyword_kind(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> keywords{{
      {"fn", "function"},
      {"def", "function"},
      {"func", "function"},
      {"function", "function"},
      {"struct", "struct"},
      {"enum", "enum"},
      {"impl", "impl"},
      {"trait", "trait"},
      {"type", "type"},
      {"class", "class"},
      {"const", "const"},
      {"interface", "interface"},
  }};
  for (const auto& [k, kind] : keywords)
    if (k == word) return kind;
  return std::nullopt;
}

// The words are views into the line, so they must not outlive its text. Runs of whitespace, at
// either end too, yield no empty words.
std::vector<std::string_view> skeleton_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (auto w = utils::whitespace_length_at(line, i)) {
      i += w;
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && utils::whitespace_length_at(line, i) == 0) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

CodeSkeleton extract_skeleton(std::string_view file_path, std::string_view content) {
  auto ext = cc::lower_extension(std::filesystem::path(std::string(file_path)));
  return extract_skeleton_with(file_path, content, cc::get_tree_sitter_language(ext));
}

CodeSkeleton extract_skeleton_with(std::string_view file_path, std::string_view content, const TSLanguage* grammar) {
  std::string ext;
  auto skeleton = skeleton_start(file_path, ext);
  auto tree = cc::SyntaxTree::parse(grammar, content);
  // Nothing has been gathered yet, so the started skeleton can be dropped; the line scan begins
  // its own.
  if (!tree) return extract_def_from_line(file_path, content);

  const std::string& id = skeleton.language;
  auto import_kinds = skeleton_import_kinds(id);
  auto lines = cc::split_lines(content);
  std::vector<std::string> outline;
  tree->for_each_top_level([&](TSNode node) {
    std::string_view kind = ts_node_type(node);
    if (skeleton_one_of(import_kinds, kind)) {
      // The import's whole text is kept, so one spread over several rows stays a single entry with
      // its line breaks.
      if (auto text = cc::node_text(node, content)) {
        std::string trimmed(utils::trim_whitespace(*text));
        skeleton.imports.push_back(trimmed);
        outline.push_back(std::move(trimmed));
      }
      return;
    }
    auto type = cc::classify_node(kind, id);
    // Nodes of kinds the classifier does not know leave no trace, in the outline or among the
    // symbols.
    if (!type) return;
    // A declaration without a name is still recorded, with an empty one.
    auto name = cc::extract_symbol_name(node, content).value_or("");
    auto text = cc::node_text(node, content).value_or("");
    auto visibility = skeleton_visibility(id, kind, text, name);
    std::size_t start_row = ts_node_start_point(node).row;
    std::size_t end_row = ts_node_end_point(node).row;
    auto signature = skeleton_signature(id, lines, start_row, end_row);
    auto prefix = skeleton_prefix(visibility);
    // The signature keeps its own modifier, so a public Rust function reads "pub pub fn ...". With
    // neither signature nor name there is no outline line, though the symbol is still added.
    if (signature)
      outline.push_back(std::string(prefix) + " " + *signature);
    else if (!name.empty())
      outline.push_back(std::string(prefix) + " " + std::string(*type) + " " + name);
    // Moves name, visibility and signature away, so it has to follow the outline step that reads
    // them. Tree-sitter rows count from 0, hence the + 1.
    skeleton.symbols.push_back(SkeletonSymbol{std::move(name), std::string(*type), std::move(visibility),
                                              std::move(signature), start_row + 1, end_row + 1});
  });
  skeleton_finish(skeleton, outline);
  return skeleton;
}

CodeSkeleton extract_def_from_line(std::string_view file_path, std::string_view content) {
  std::string ext;
  auto skeleton = skeleton_start(file_path, ext);
  auto rules = skeleton_line_rules(skeleton.language);
  std::vector<std::string> outline;
  auto lines = cc::split_lines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Trimming lets indented declarations match too: a Python method inside a class is found here,
    // while the parsed way visits top-level nodes.
    auto line = utils::trim_whitespace(lines[i]);
    if (skeleton_starts_with_any(line, rules.imports)) {
      skeleton.imports.emplace_back(line);
      outline.emplace_back(line);
      continue;
    }
    if (!skeleton_starts_with_any(line, rules.declarations)) continue;
    // Added before a name is looked for, so a declaration line stays in the outline even when it
    // yields no symbol.
    outline.emplace_back(line);
    auto words = skeleton_words(line);
    // Stops one short of the end because the name is the word after the keyword. In "export const
    // x = 1;" export has no kind, const has one, and x becomes the name.
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
      auto kind = skeleton_keyword_kind(words[w]);
      if (!kind) continue;
      auto name = words[w + 1];
      // Only trailing non-word characters go: "run(x:" keeps "run(x".
      while (!name.empty() && !skeleton_is_word_char(name.back())) name.remove_suffix(1);
      if (name.empty()) continue;
      // Python and Go lines start with their keyword, so their symbols are private here, whatever
      // the name's case or underscore says.
      bool exported = line.starts_with("pub ") || line.starts_with("export ");
      skeleton.symbols.push_back(SkeletonSymbol{std::string(name), std::string(*kind), exported ? "public" : "private",
                                                std::string(line), i + 1, std::nullopt});
      // One symbol per line: the first keyword followed by a usable name wins.
      break;
    }
  }
  skeleton_finish(skeleton, outline);
  return skeleton;
}

}  // namespace zq::services::knowledge_graph
