// The pieces a module's PageIndex document is built from: a file's node from
// its skeleton, the diff that carries old symbol summaries over, the lookups
// of old nodes, key types, line counts, manifest file entries, and the write
// of one module's document with its manifest entry. Synchronous file-system
// work; writers of one index directory hold its lock (index_lock.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/knowledge/knowledge_graph/pageindex/records.h"
#include "services/knowledge/knowledge_graph/skeleton.h"
#include "services/knowledge/knowledge_graph/structure.h"

namespace zq::services::knowledge_graph::pageindex {

// Repository-relative path to the skeleton extracted in this build.
using SkeletonMap = std::map<std::string, CodeSkeleton>;

struct SymbolDiff {
  std::optional<std::string> kept_summary;  // present for an unchanged symbol
  std::size_t index = 0;                    // among the new file node's children
};

struct ModuleOutput {
  PageIndexDocument document;
  SkeletonMap skeletons;
};

// Lines split at "\n"; a last line without one counts; the empty text has none.
std::uint64_t count_lines(std::string_view text);

PageIndexNode build_file_node(const CodeSkeleton& skeleton, std::uint64_t line_count, std::string_view module_id);

std::vector<SymbolDiff> diff_symbols(const std::vector<PageIndexNode>& new_children,
                                     const std::vector<ManifestSymbolEntry>& old_entries,
                                     const std::vector<PageIndexNode>& old_children,
                                     const std::vector<SkeletonSymbol>& new_symbols, std::string_view new_file_node_id);

std::map<std::string, PageIndexNode> build_file_node_map(const PageIndexDocument& document);

std::vector<std::string> collect_key_types(const PageIndexDocument& document);

// Unreadable or non-UTF-8 files count 0.
std::uint64_t count_source_lines(const std::filesystem::path& repo_root, const std::vector<std::string>& paths);

std::vector<ManifestFileEntry> compute_file_entries(const std::vector<PageIndexNode>& nodes,
                                                    const std::filesystem::path& repo_root,
                                                    const SkeletonMap* skeletons);

// The module's manifest entry for `document`, computed against `repo_root`.
ManifestModule make_manifest_module(const std::filesystem::path& repo_root, const ModuleInfo& module,
                                    const PageIndexDocument& document, const SkeletonMap* skeletons);

// The module's document under its file name (parent directories made); a
// failure is "{id}: serialize error: {}" or "{id}: write error: {}" in
// `result.errors`, and false.
bool write_module_document(const std::filesystem::path& index_dir, std::string_view module_id,
                           const PageIndexDocument& document, PageIndexBuildResult& result);

// Writes the document and replaces (or appends) the module's entry of an
// existing manifest; never creates a manifest. `repo_root` is the directory
// the module was discovered in.
void write_module_output(const std::filesystem::path& index_dir, const std::filesystem::path& repo_root,
                         const ModuleInfo& module, const ModuleOutput& output, PageIndexBuildResult& result);

}  // namespace zq::services::knowledge_graph::pageindex
