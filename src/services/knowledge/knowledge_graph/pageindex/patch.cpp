/*
 * Walks the manifest's modules one by one: each document is read and parsed, its file nodes are
 * matched to source files, and their symbol nodes get end lines from a skeleton extracted on the
 * spot. A document is written back only if one of its nodes changed. One PatchResult is passed by
 * reference through all the steps and gathers counts and error texts, so a module that fails is
 * reported and the next one still runs.
 */
#include "services/knowledge/knowledge_graph/pageindex/patch.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <system_error>

#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/pageindex/nodes.h"
#include "services/knowledge/knowledge_graph/skeleton.h"
#include "services/knowledge/knowledge_graph/structure.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/json/record.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;

namespace {

using PatchFileNames = std::map<std::string, std::vector<std::string>>;

// The UTF-8 text of a repository file; nothing when it cannot be read or
// leaves the repository.
std::optional<std::string> patch_read_source(const fs::path& repo, const std::string& path) {
  auto file = utils::join_inside(repo, path);
  if (!file) return std::nullopt;
  auto text = utils::read_file(*file);
  // The skeleton and the line count both work on text, so a file that is not valid UTF-8 is
  // treated like an unreadable one.
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Groups the module's source paths by file name: "app/src/main.rs" and "app/src/cli/main.rs" both
// land under "main.rs". Paths keep the order of `source_files`, which decides between equal
// candidates in patch_resolve_by_title. An unknown module id gives an empty map.
PatchFileNames patch_file_names(const std::vector<ModuleInfo>& modules, const std::string& module_id) {
  PatchFileNames names;
  for (const auto& m : modules) {
    if (m.id != module_id) continue;
    for (const auto& path : m.source_files) {
      auto last = fs::path(path).filename().string();
      // A path without a usable last component is filed under the whole path, so it still has a
      // key.
      names[!last.empty() && utils::is_valid_utf8(last) ? last : path].push_back(path);
    }
    break;
  }
  return names;
}

// A decimal count with an optional leading "+"; nothing for anything else.
std::optional<std::uint64_t> patch_line_count(std::string_view text) {
  // Just one sign is dropped. from_chars takes no "+" itself, so "+120" gives 120 and "++120"
  // gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The whole text has to be digits: "120a" stops at the "a" and "0x78" at the "x", and both are
  // refused, as is a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The file a node's title names: "<name> (<n> lines)", the line count
// telling apart files of one name.
std::optional<std::string> patch_resolve_by_title(const fs::path& repo, const std::string& title,
                                                  const PatchFileNames& names) {
  // Searching from the end keeps a name that itself holds " (": "a (b).rs (12 lines)" gives the
  // key "a (b).rs".
  auto open = title.rfind(" (");
  if (open == std::string::npos) return std::nullopt;
  auto key = utils::trim_whitespace(std::string_view(title).substr(0, open));
  if (key.empty()) return std::nullopt;
  auto it = names.find(std::string(key));
  if (it == names.end()) return std::nullopt;
  // A name that occurs once is enough; the line count is not compared, so the file is found even
  // after its length has changed.
  if (it->second.size() == 1) return it->second.front();
  auto paren = title.rfind('(');
  auto line = title.rfind(" line");
  if (paren == std::string::npos || line == std::string::npos || line < paren) return std::nullopt;
  // In "main.rs (120 lines)" the parenthesis is at 8 and " line" at 12, so 3 characters from
  // position 9 are taken: "120".
  auto count = patch_line_count(utils::trim_whitespace(std::string_view(title).substr(paren + 1, line - paren - 1)));
  if (!count) return std::nullopt;
  // The count is compared with the file as it is now. The first path with an equal count wins; if
  // none has it, the node stays unresolved.
  for (const auto& path : it->second) {
    auto text = patch_read_source(repo, path);
    if (text && count_lines(*text) == *count) return path;
  }
  return std::nullopt;
}

// The smaller value is subtracted from the larger because an unsigned difference would wrap around
// below zero.
bool patch_near(std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= 3; }

// Tries the strictest match first: name and line equal, then the same name within 3 lines, then
// one name being a prefix of the other within 3 lines. Separate passes let an exact match late in
// the list beat a loose one before it. The pointer refers into `symbols` and is valid only as long
// as that vector.
const SkeletonSymbol* patch_find_symbol(const std::vector<SkeletonSymbol>& symbols, const std::string& name,
                                        std::uint64_t start) {
  for (const auto& s : symbols)
    if (s.name == name && s.line == start) return &s;
  for (const auto& s : symbols)
    if (s.name == name && patch_near(s.line, start)) return &s;
  for (const auto& s : symbols)
    if (patch_near(s.line, start) && (s.name.starts_with(name) || name.starts_with(s.name))) return &s;
  return nullptr;
}

// Completes the symbol children of one file node; whether any was.
bool patch_symbols(const fs::path& repo, const std::string& file, PageIndexNode& node, PatchResult& result) {
  if (!node.nodes || node.nodes->empty()) return false;
  auto text = patch_read_source(repo, file);
  if (!text) return false;
  auto skeleton = extract_skeleton(file, *text);
  if (skeleton.symbols.empty()) return false;
  bool any = false;
  for (auto& child : *node.nodes) {
    // A node that already spans several lines is left alone, so a second run does not count it
    // again.
    if (child.end_index > child.start_index) continue;
    const auto* symbol = patch_find_symbol(skeleton.symbols, title_symbol_name(child.title), child.start_index);
    // Only a symbol that ends below its first line adds anything. A one-line symbol would leave
    // the node as it was and must not count as a patch.
    if (!symbol || !symbol->end_line || *symbol->end_line <= symbol->line) continue;
    child.end_index = *symbol->end_line;
    ++result.symbols_patched;
    any = true;
  }
  return any;
}

// The document through "<name>.json.tmp" and a rename; the error names the step.
std::optional<std::string> patch_write(const fs::path& path, const std::string& index_path,
                                       const PageIndexDocument& document) {
  std::string text;
  try {
    text = to_pageindex_text(document);
  } catch (const std::exception& e) {
    return fmt::format("Serialize failed {}: {}", index_path, e.what());
  }
  auto tmp = path;
  // "app.json" becomes "app.json.tmp" in the same directory, so the rename stays on one file
  // system and replaces the old document in one step.
  tmp.replace_extension("json.tmp");
  // O_TRUNC empties a leftover temporary file, and O_NOFOLLOW makes the open fail if that name is
  // a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fmt::format("Write failed {}: {}", index_path, utils::errno_text(errno));
  auto written = utils::write_all(fd, text);
  // The result of close counts too, since a file system may report a failed write only then.
  int closed = ::close(fd);
  if (!written || closed != 0) {
    auto message = written ? utils::errno_text(errno) : written.error().message();
    ::unlink(tmp.c_str());
    return fmt::format("Write failed {}: {}", index_path, message);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // The message is taken before unlink, which may overwrite errno.
    auto message = utils::errno_text(errno);
    ::unlink(tmp.c_str());
    return fmt::format("Rename failed {}: {}", index_path, message);
  }
  return std::nullopt;
}

void patch_module(const fs::path& repo, const fs::path& index_dir, const ManifestModule& entry,
                  const std::vector<ModuleInfo>& modules, PatchResult& result) {
  auto path = utils::join_inside(index_dir, entry.index_path);
  if (!path) {
    result.errors.push_back(fmt::format("Failed to read {}: the path leaves the index directory", entry.index_path));
    return;
  }
  auto text = utils::read_file(*path);
  if (!text) {
    result.errors.push_back(fmt::format("Failed to read {}: {}", entry.index_path, text.error().message()));
    return;
  }
  auto document = utils::json::from_json<PageIndexDocument>(*text);
  if (!document) {
    result.errors.push_back(fmt::format("Failed to parse {}: {}", entry.index_path, document.error().to_string()));
    return;
  }
  const auto names = patch_file_names(modules, entry.name);
  bool changed = false;
  for (auto& node : document->structure) {
    std::optional<std::string> resolved;
    std::error_code ec;
    // A recorded path that still exists goes before the title. The overload with `ec` reports a
    // failed lookup as false instead of throwing.
    if (node.file_path && fs::exists(repo / *node.file_path, ec))
      resolved = node.file_path;
    else
      resolved = patch_resolve_by_title(repo, node.title, names);
    // Only a missing path is filled in. A recorded path that no longer exists is kept, though the
    // file found by title is still used for the symbols below.
    if (!node.file_path && resolved) {
      node.file_path = resolved;
      ++result.file_paths_added;
      changed = true;
    }
    const auto& file = resolved ? resolved : node.file_path;
    if (!file) continue;
    if (patch_symbols(repo, *file, node, result)) {
      ++result.files_patched;
      changed = true;
    }
  }
  if (!changed) return;
  if (auto failed = patch_write(*path, entry.index_path, *document)) {
    result.errors.push_back(std::move(*failed));
    return;
  }
  // Reached only after the rename succeeded, so a failed write never counts as a patched module.
  ++result.modules_patched;
}

}  // namespace

std::string title_symbol_name(std::string_view title) {
  static constexpr std::array<std::string_view, 7> kinds{"struct ", "enum ", "trait ", "impl ",
                                                         "type ",   "class ", "interface "};
  std::string_view rest = title;
  bool after_kind = false;
  for (auto k : kinds)
    if (title.starts_with(k)) {
      rest = title.substr(k.size());
      after_kind = true;
      break;
    }
  // "fn " is looked for anywhere, which skips qualifiers: "pub async fn run" gives "run". After a
  // kind word the search is left out, so "type Op = fn (u8)" gives "Op".
  if (!after_kind)
    if (auto fn = title.find("fn "); fn != std::string_view::npos) rest = title.substr(fn + 3);
  // Compiled once, on the first call. The run may be empty, so "(weird" gives an empty name;
  // letters of any script count, as in "Über_1".
  static const auto name_run = utils::Regex::compile_builtin(R"(^[\p{L}\p{N}_]*)");
  auto match = name_run.find(rest);
  return match ? std::string(match->whole()) : std::string();
}

PatchResult patch_pageindex(const fs::path& repo_root, const fs::path& index_dir) {
  PatchResult result;
  auto manifest = load_existing_manifest(index_dir);
  if (!manifest) {
    result.errors.push_back("No existing _manifest.json found");
    return result;
  }
  const auto modules = discover_modules(repo_root);
  for (const auto& entry : manifest->modules) patch_module(repo_root, index_dir, entry, modules, result);
  return result;
}

}  // namespace zq::services::knowledge_graph::pageindex
