// Code skeletons: a file's imports and top-level declarations (kind,
// visibility, first-line signature, span), an outline text and its SHA-256.
// Read from a tree-sitter parse with the chunker's tables, else by scanning
// lines. What language models are shown instead of whole files. Pure;
// each call owns its parser and tree; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace zq::services::knowledge_graph {

struct SkeletonSymbol {
  std::string name;  // empty when none was found
  std::string kind;
  std::string visibility;  // "public", "private", "protected", "internal" or "pub(crate)"
  std::optional<std::string> signature;
  std::uint64_t line = 0;                   // 1-based
  std::optional<std::uint64_t> end_line;    // none for symbols found by line scanning

  bool operator==(const SkeletonSymbol&) const = default;
};
BOOST_DESCRIBE_STRUCT(SkeletonSymbol, (), (name, kind, visibility, signature, line, end_line))

struct CodeSkeleton {
  std::string file_path;  // as the caller gave it
  std::string language;
  std::string skeleton;       // the outline lines joined with "\n"
  std::string skeleton_hash;  // SHA-256 hex of `skeleton`
  std::vector<std::string> imports;
  std::vector<SkeletonSymbol> symbols;
};
BOOST_DESCRIBE_STRUCT(CodeSkeleton, (), (file_path, language, skeleton, skeleton_hash, imports, symbols))

// `file_path` gives the extension and is copied into the result. Never fails.
CodeSkeleton extract_skeleton(std::string_view file_path, std::string_view content);
// The same with `grammar` in place of the table's grammar (null for none).
CodeSkeleton extract_skeleton_with(std::string_view file_path, std::string_view content, const TSLanguage* grammar);

// The line-scanning form, for files without a grammar or whose parse failed.
CodeSkeleton extract_def_from_line(std::string_view file_path, std::string_view content);

}  // namespace zq::services::knowledge_graph
