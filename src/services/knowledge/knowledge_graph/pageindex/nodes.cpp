/*
 * Turns code skeletons into document nodes and manifest entries, and writes them to the index.
 * build_file_node makes one child per symbol in symbol order, and diff_symbols pairs its new
 * children with symbols by that same index. Nodes and manifest entries derive their ids through
 * the same hash functions, so a recorded symbol can be matched to its node by id.
 * write_module_output writes the document before it touches the manifest, so a failed document
 * write leaves the manifest as it was.
 */
#include "services/knowledge/knowledge_graph/pageindex/nodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/hashes.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;

namespace {

// The "kind name" form matters beyond display: collect_key_types finds types by the start of the
// title, so "struct Config" is found by its "struct " prefix. Changing a form here changes the key
// types.
std::string nodes_symbol_title(const SkeletonSymbol& symbol) {
  static constexpr std::array<std::string_view, 6> named_kinds{"enum", "type", "trait", "class", "struct", "interface"};
  for (auto k : named_kinds)
    if (symbol.kind == k) return symbol.kind + " " + symbol.name;
  if (symbol.kind == "impl") return "impl " + symbol.name;
  if (symbol.kind == "function") {
    if (!symbol.signature) return "fn " + symbol.name;
    if (symbol.signature->empty()) return symbol.name;
    // Only the first line of a signature is used, without the carriage return of a CRLF ending:
    // "fn a(\r\n  x: u8)" becomes "fn a(".
    auto line = std::string_view(*symbol.signature);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
  }
  return symbol.name;
}

std::string nodes_file_name(const std::string& file_path) {
  auto name = fs::path(file_path).filename().string();
  // A path that ends in a slash has no file name, and a name may be invalid UTF-8; both fall back
  // to the path as given.
  return !name.empty() && utils::is_valid_utf8(name) ? name : file_path;
}

}  // namespace

std::uint64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t lines = 0;
  for (char c : text)
    if (c == '\n') ++lines;
  // A last line without a line feed still counts: "a\nb" has one line feed and "a\nb\n" has two,
  // yet both are 2 lines. Empty text returned 0 above, so back() has a character to read.
  return text.back() == '\n' ? lines : lines + 1;
}

PageIndexNode build_file_node(const CodeSkeleton& skeleton, std::uint64_t line_count, std::string_view module_id) {
  PageIndexNode node;
  node.node_id = file_node_id(module_id, skeleton.file_path);
  std::vector<PageIndexNode> children;
  for (const auto& symbol : skeleton.symbols) {
    PageIndexNode child;
    child.title = nodes_symbol_title(symbol);
    // Built from the file node's id, so a file's new path or module also changes the ids of its
    // symbols.
    child.node_id = symbol_node_id(node.node_id, symbol.name, symbol.kind);
    child.start_index = symbol.line;
    // A symbol without a known end covers just its own line.
    child.end_index = symbol.end_line.value_or(symbol.line);
    children.push_back(std::move(child));
  }
  node.title = fmt::format("{} ({} lines)", nodes_file_name(skeleton.file_path), line_count);
  node.start_index = 1;
  node.end_index = line_count;
  // A file without symbols gets no list at all, since an empty one would be written as "nodes":
  // [].
  if (!children.empty()) node.nodes = std::move(children);
  node.file_path = skeleton.file_path;
  return node;
}

std::vector<SymbolDiff> diff_symbols(const std::vector<PageIndexNode>& new_children,
                                     const std::vector<ManifestSymbolEntry>& old_entries,
                                     const std::vector<PageIndexNode>& old_children,
                                     const std::vector<SkeletonSymbol>& new_symbols, std::string_view new_file_node_id) {
  // Both maps hold pointers into the caller's vectors, which stay unchanged during the call. If an
  // id occurs twice, the later entry wins.
  std::map<std::string, const ManifestSymbolEntry*> entries;
  for (const auto& e : old_entries) entries[e.node_id] = &e;
  std::map<std::string, const PageIndexNode*> children;
  for (const auto& c : old_children) children[c.node_id] = &c;
  std::vector<SymbolDiff> diffs;
  for (std::size_t i = 0; i < new_children.size(); ++i) {
    SymbolDiff diff;
    diff.index = i;
    // A child with no symbol at its index still gets a diff, but no summary is carried over.
    if (i < new_symbols.size()) {
      const auto& symbol = new_symbols[i];
      auto id = symbol_node_id(new_file_node_id, symbol.name, symbol.kind);
      auto entry = entries.find(id);
      // The id covers file, name and kind, and the hash covers the signature. If "run" gains a
      // parameter, its id is still found but the hash differs, so the old summary is not kept.
      if (entry != entries.end() && entry->second->signature_hash == symbol_signature_hash(symbol)) {
        auto old = children.find(id);
        // An unchanged symbol whose old node is gone or had no summary gets an empty string.
        diff.kept_summary = old != children.end() && old->second->summary ? *old->second->summary : std::string();
      }
    }
    diffs.push_back(std::move(diff));
  }
  return diffs;
}

std::map<std::string, PageIndexNode> build_file_node_map(const PageIndexDocument& document) {
  std::map<std::string, PageIndexNode> map;
  // Nodes without a path are skipped; if two share a path, the later one wins.
  for (const auto& node : document.structure)
    if (node.file_path) map[*node.file_path] = node;
  return map;
}

std::vector<std::string> collect_key_types(const PageIndexDocument& document) {
  // The trailing spaces make the match stop at a word's end, so a function titled "structure" is
  // not taken for a struct.
  static constexpr std::array<std::string_view, 5> type_prefixes{"struct ", "enum ", "trait ", "class ",
                                                                 "interface "};
  std::vector<std::string> types;
  for (const auto& node : document.structure) {
    if (node.nodes) {
      for (const auto& child : *node.nodes) {
        bool is_type = false;
        for (auto p : type_prefixes) is_type = is_type || child.title.starts_with(p);
        if (!is_type) continue;
        // The second word of the title, or the whole title without one.
        std::string_view title = child.title;
        // Each prefix contains a space, so the search succeeds and substr stays in range. "struct
        // Config" leaves " Config", which is trimmed to "Config".
        auto rest = utils::trim_whitespace_start(title.substr(title.find_first_of(" \t")));
        auto name = std::string(rest.substr(0, rest.find_first_of(" \t\n")));
        if (name.empty()) name = child.title;
        // The linear search keeps names in the order of first appearance, without duplicates.
        if (std::find(types.begin(), types.end(), name) == types.end()) types.push_back(std::move(name));
      }
    }
    // Tested only between files, so a file's types are taken whole: 9 names followed by a file
    // with 4 new ones give 13.
    if (types.size() >= 10) break;
  }
  return types;
}

std::uint64_t count_source_lines(const fs::path& repo_root, const std::vector<std::string>& paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    auto text = utils::read_file(repo_root / path);
    // Unreadable or non-UTF-8 files add no lines, though make_manifest_module still counts them as
    // source files.
    if (text && utils::is_valid_utf8(*text)) total += count_lines(*text);
  }
  return total;
}

std::vector<ManifestFileEntry> compute_file_entries(const std::vector<PageIndexNode>& nodes, const fs::path& repo_root,
                                                    const SkeletonMap* skeletons) {
  std::vector<ManifestFileEntry> entries;
  for (const auto& node : nodes) {
    if (!node.file_path) continue;
    auto hash = compute_file_content_hash(repo_root, *node.file_path);
    // A file that cannot be read gets no entry, so check_freshness will report its path as stale.
    if (hash.empty()) continue;
    ManifestFileEntry entry{*node.file_path, std::move(hash), node.node_id, {}};
    // Without skeletons, or without one for this path, the entry is kept with no symbols.
    // diff_symbols then finds nothing to match and carries over no summaries for that file.
    if (skeletons) {
      if (auto it = skeletons->find(*node.file_path); it != skeletons->end()) {
        for (const auto& symbol : it->second.symbols)
          entry.symbols.push_back({symbol.name, symbol.kind, symbol_node_id(node.node_id, symbol.name, symbol.kind),
                                   symbol_signature_hash(symbol)});
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

ManifestModule make_manifest_module(const fs::path& repo_root, const ModuleInfo& module,
                                    const PageIndexDocument& document, const SkeletonMap* skeletons) {
  ManifestModule entry;
  // check_module_freshness looks modules up by this name and compares file_hash with a fresh
  // compute_module_hash, so both must keep being made this way.
  entry.name = module.id;
  entry.index_path = module_doc_file_name(module.id);
  entry.doc_description = document.doc_description.value_or("");
  entry.source_files = module.source_files.size();
  entry.source_lines = count_source_lines(repo_root, module.source_files);
  entry.key_types = collect_key_types(document);
  entry.file_hash = compute_module_hash(repo_root, module);
  entry.file_entries = compute_file_entries(document.structure, repo_root, skeletons);
  return entry;
}

bool write_module_document(const fs::path& index_dir, std::string_view module_id, const PageIndexDocument& document,
                           PageIndexBuildResult& result) {
  auto path = index_dir / module_doc_file_name(module_id);
  std::error_code ec;
  // A module id with slashes needs its subdirectories. The error code is not examined here: if the
  // directory is missing, opening the file fails and that error is recorded.
  fs::create_directories(path.parent_path(), ec);
  std::string text;
  // An exception from serializing becomes an entry in `result.errors`, so one bad document does
  // not end the caller's run.
  try {
    text = to_pageindex_text(document);
  } catch (const std::exception& e) {
    result.errors.push_back(fmt::format("{}: serialize error: {}", module_id, e.what()));
    return false;
  }
  if (auto written = write_pageindex_file(path, text); !written) {
    result.errors.push_back(fmt::format("{}: write error: {}", module_id, written.error()));
    return false;
  }
  return true;
}

void write_module_output(const fs::path& index_dir, const fs::path& repo_root, const ModuleInfo& module,
                         const ModuleOutput& output, PageIndexBuildResult& result) {
  if (!write_module_document(index_dir, module.id, output.document, result)) return;
  auto entry = make_manifest_module(repo_root, module, output.document, &output.skeletons);
  // Only a manifest that loads is updated; without one, just the document is written and none is
  // started here.
  if (auto manifest = load_existing_manifest(index_dir)) {
    // A known module is replaced in place, which keeps the manifest's order; a new one goes to the
    // end.
    auto it = std::find_if(manifest->modules.begin(), manifest->modules.end(),
                           [&](const ManifestModule& m) { return m.name == module.id; });
    if (it != manifest->modules.end())
      *it = std::move(entry);
    else
      manifest->modules.push_back(std::move(entry));
    (void)write_pageindex_file(index_dir / kManifestName, to_pageindex_text(*manifest));
  }
  // Counts modules whose document was written, whether or not there was a manifest to update.
  ++result.modules_built;
}

}  // namespace zq::services::knowledge_graph::pageindex
