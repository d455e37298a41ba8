// The PageIndex records: the manifest `_manifest.json` with its module, file
// and symbol entries, and the module documents with their node trees. Written
// with absent optionals left out; read ignoring unknown keys, taking defaults
// for the keys that have one and refusing a repeated or missing required key.
// Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::knowledge_graph::pageindex {

struct ManifestSymbolEntry {
  std::string name;
  std::string kind;
  std::string node_id;
  std::string signature_hash;  // 8 hex digits

  bool operator==(const ManifestSymbolEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ManifestSymbolEntry, (), (name, kind, node_id, signature_hash))

struct ManifestFileEntry {
  std::string file_path;     // relative to the repository root
  std::string content_hash;  // "sha256:" and 64 hex digits
  std::string node_id;
  std::vector<ManifestSymbolEntry> symbols;

  static constexpr std::array json_optional_keys{std::string_view("symbols")};
  bool operator==(const ManifestFileEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ManifestFileEntry, (), (file_path, content_hash, node_id, symbols))

struct ManifestModule {
  std::string name;        // the module id
  std::string index_path;  // the document's file name, relative to the index directory
  std::string doc_description;
  std::uint64_t source_files = 0;
  std::uint64_t source_lines = 0;
  std::vector<std::string> key_types;
  std::string file_hash;  // the module hash
  std::vector<ManifestFileEntry> file_entries;

  static constexpr std::array json_optional_keys{std::string_view("file_entries")};
  bool operator==(const ManifestModule&) const = default;
};
BOOST_DESCRIBE_STRUCT(ManifestModule, (),
                      (name, index_path, doc_description, source_files, source_lines, key_types, file_hash,
                       file_entries))

struct PageIndexManifest {
  std::string version;
  std::string generated_at;
  std::string language;
  std::uint64_t total_modules = 0;
  std::uint64_t total_source_files = 0;
  std::vector<ManifestModule> modules;

  static constexpr std::array json_optional_keys{std::string_view("language")};
  bool operator==(const PageIndexManifest&) const = default;
};
BOOST_DESCRIBE_STRUCT(PageIndexManifest, (),
                      (version, generated_at, language, total_modules, total_source_files, modules))

struct PageIndexNode {
  std::string title;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  std::string node_id;
  std::optional<std::string> summary;
  std::optional<std::string> prefix_summary;
  std::optional<std::vector<PageIndexNode>> nodes;
  std::optional<std::string> file_path;

  static constexpr bool json_skip_absent = true;
  bool operator==(const PageIndexNode&) const = default;
};
BOOST_DESCRIBE_STRUCT(PageIndexNode, (),
                      (title, start_index, end_index, node_id, summary, prefix_summary, nodes, file_path))

struct PageIndexDocument {
  std::string doc_name;
  std::optional<std::string> doc_description;
  std::vector<PageIndexNode> structure;

  static constexpr bool json_skip_absent = true;
  bool operator==(const PageIndexDocument&) const = default;
};
BOOST_DESCRIBE_STRUCT(PageIndexDocument, (), (doc_name, doc_description, structure))

// The outcome of a build; `errors` in the order they happened.
struct PageIndexBuildResult {
  std::uint64_t modules_built = 0;
  std::uint64_t modules_skipped = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_nodes = 0;
  std::uint64_t llm_calls = 0;
  std::vector<std::string> errors;
};
BOOST_DESCRIBE_STRUCT(PageIndexBuildResult, (),
                      (modules_built, modules_skipped, total_files, total_nodes, llm_calls, errors))

}  // namespace zq::services::knowledge_graph::pageindex
