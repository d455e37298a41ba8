/*
 * Turns a repository on disk into a list of modules and a list of HTTP endpoints. Module discovery
 * appends to one vector in a fixed order: Rust crates, package.json packages, then pnpm packages,
 * whose pass compares its finds with the ids already there; top-level directories are tried only
 * when the vector is still empty. An entry whose directory, manifest or name cannot be read is
 * dropped without an error. Endpoint discovery walks a fixed set of route directories and hands
 * each trimmed line to a Rust or a script scanner.
 */
#include "services/knowledge/knowledge_graph/structure.h"

#include <array>
#include <set>
#include <system_error>

#include "services/knowledge/code_chunker/chunker.h"
#include "services/knowledge/knowledge_graph/manifest_lines.h"
#include "services/knowledge/knowledge_graph/source_walk.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> structure_source_exts{"rs", "ts",  "tsx", "js", "jsx", "py",
                                                                 "go", "java", "c",  "cpp", "h",  "hpp"};
// Tried in this order, and the first existing file wins: a package with both src/index.ts and
// index.js reports src/index.ts.
constexpr std::array<std::string_view, 7> structure_package_entries{
    "src/index.ts", "src/index.tsx", "src/main.ts", "src/main.tsx", "src/App.tsx", "index.ts", "index.js"};
constexpr std::array<std::string_view, 5> structure_route_dirs{"crates/server/src/routes", "src/routes", "src/api",
                                                               "app/api", "pages/api"};
// The order matters to structure_rust_routes, which stops at the first method it finds on a line.
constexpr std::array<std::string_view, 5> structure_methods{"get", "post", "put", "delete", "patch"};

// The extension exactly as written (case-sensitive), without the dot.
std::string_view structure_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: .ts yields nothing, while a.test.ts
  // yields ts.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

template <std::size_t N>
bool structure_has_ext(std::string_view name, const std::array<std::string_view, N>& exts) {
  auto ext = structure_extension(name);
  for (auto e : exts)
    if (e == ext) return true;
  return false;
}

// The paths are relative to the root, not to `dir`. A missing `dir` gives an empty list, so a
// crate or package without src is still reported.
std::vector<std::string> structure_source_files(const fs::path& root, const fs::path& dir) {
  SourceWalk rules;
  rules.skip_dir = [](std::string_view name) {
    return name.starts_with(".") || name == "target" || name == "node_modules";
  };
  rules.keep_file = [](std::string_view name) { return structure_has_ext(name, structure_source_exts); };
  return walk_source_files(root, dir, rules);
}

bool structure_is_file(const fs::path& path) {
  // The error_code overload returns false on a failed lookup instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A manifest is read only from a directory inside the repository.
std::optional<std::string> structure_read_manifest(const fs::path& root, const fs::path& dir, std::string_view name) {
  // A joined path can leave the root: an entry may hold "..", and an absolute entry replaces the
  // root in operator/. This check drops such directories before the read.
  if (!is_directory_inside(root, dir)) return std::nullopt;
  auto text = utils::read_file(dir / name);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Every trailing "/*" of a glob entry removed.
std::string structure_glob_dir(std::string entry) {
  while (entry.ends_with("/*")) entry.resize(entry.size() - 2);
  return entry;
}

// An empty `member_path` means the crate at the root, which takes its name as id; a member keeps
// its path, such as crates/a. A manifest without a name gives no module.
std::optional<ModuleInfo> structure_crate(const fs::path& root, std::string_view manifest,
                                          const std::string& member_path) {
  auto name = toml_value(manifest, "name");
  if (!name) return std::nullopt;
  ModuleInfo module;
  module.name = *name;
  module.description = toml_value(manifest, "description").value_or("");
  fs::path dir = member_path.empty() ? root : root / member_path;
  if (structure_is_file(dir / "src/lib.rs"))
    module.entry_file = "src/lib.rs";
  else if (structure_is_file(dir / "src/main.rs"))
    module.entry_file = "src/main.rs";
  module.dependencies = cargo_dependencies(manifest);
  module.source_files = structure_source_files(root, dir / "src");
  module.id = member_path.empty() ? *name : member_path;
  module.module_type = "rust_crate";
  return module;
}

// The members a workspace entry names, each as (directory, manifest text,
// member path): for a glob (every trailing "/*" removed) each subdirectory
// holding a readable `manifest_name`, by its path relative to the root; else
// the entry's own directory, by the entry as written.
template <class Add>
void structure_members(const fs::path& root, const std::string& entry, std::string_view manifest_name, Add add) {
  if (entry.find('*') == std::string::npos) {
    if (auto text = structure_read_manifest(root, root / entry, manifest_name)) add(root / entry, *text, entry);
    return;
  }
  auto dir = root / structure_glob_dir(entry);
  if (!is_directory_inside(root, dir)) return;
  for (const auto& sub : list_subdirectories(root, dir))
    if (auto text = structure_read_manifest(root, dir / sub, manifest_name))
      add(dir / sub, *text, relative_to_root(root, dir / sub));
}

void structure_rust(const fs::path& root, std::vector<ModuleInfo>& modules) {
  auto manifest = structure_read_manifest(root, root, "Cargo.toml");
  if (!manifest) return;
  auto members = cargo_members(*manifest);
  // Once members are listed, the root's own [package] is not reported, even if no member can be
  // read.
  if (members.empty()) {
    if (auto module = structure_crate(root, *manifest, "")) modules.push_back(std::move(*module));
    return;
  }
  for (const auto& entry : members) {
    structure_members(root, entry, "Cargo.toml", [&](const fs::path&, std::string_view text, const std::string& path) {
      if (auto module = structure_crate(root, text, path)) modules.push_back(std::move(*module));
    });
  }
}

std::optional<std::string> structure_package_entry(const fs::path& dir) {
  for (auto candidate : structure_package_entries)
    if (structure_is_file(dir / candidate)) return std::string(candidate);
  return std::nullopt;
}

std::optional<ModuleInfo> structure_package(const fs::path& root, std::string_view manifest, const fs::path& dir) {
  auto name = json_string_value(manifest, "name");
  if (!name) return std::nullopt;
  ModuleInfo module;
  auto rel = relative_to_root(root, dir);
  // The directory path as id lets structure_pnpm recognise a package that both manifests name. The
  // root has no path below itself, so it takes the package name.
  module.id = rel.empty() || rel == "." ? *name : rel;
  module.name = *name;
  module.module_type = "ts_package";
  module.description = json_string_value(manifest, "description").value_or("");
  module.entry_file = structure_package_entry(dir);
  module.source_files = structure_source_files(root, dir / "src");
  return module;
}

void structure_packages_of(const fs::path& root, const std::string& entry, std::vector<ModuleInfo>& out) {
  structure_members(root, entry, "package.json", [&](const fs::path& dir, std::string_view text, const std::string&) {
    if (auto module = structure_package(root, text, dir)) out.push_back(std::move(*module));
  });
}

void structure_javascript(const fs::path& root, std::vector<ModuleInfo>& modules) {
  auto manifest = structure_read_manifest(root, root, "package.json");
  if (!manifest) return;
  auto entries = package_workspaces(*manifest);
  // Workspace entries replace the root package, whose name is read only when there are none.
  if (!entries.empty()) {
    for (const auto& entry : entries) structure_packages_of(root, entry, modules);
    return;
  }
  auto name = json_string_value(*manifest, "name");
  if (!name) return;
  ModuleInfo module;
  module.id = *name;
  module.name = *name;
  module.module_type = "ts_package";
  module.description = json_string_value(*manifest, "description").value_or("");
  module.entry_file = structure_package_entry(root);
  module.source_files = structure_source_files(root, root / "src");
  modules.push_back(std::move(module));
}

void structure_pnpm(const fs::path& root, std::vector<ModuleInfo>& modules) {
  auto manifest = structure_read_manifest(root, root, "pnpm-workspace.yaml");
  if (!manifest) return;
  std::set<std::string> known;
  for (const auto& m : modules) known.insert(m.id);
  std::vector<ModuleInfo> found;
  for (const auto& entry : pnpm_packages(*manifest)) structure_packages_of(root, entry, found);
  for (auto& module : found)
    if (!known.contains(module.id)) modules.push_back(std::move(module));
}

void structure_directories(const fs::path& root, std::vector<ModuleInfo>& modules) {
  for (const auto& name : list_subdirectories(root, root)) {
    // dist and build are excluded at the top level only; the walk below does not skip them, so
    // lib/dist/z.js still counts towards lib.
    if (name.starts_with(".") || name == "dist" || name == "build" || name == "target" || name == "node_modules")
      continue;
    auto files = structure_source_files(root, root / name);
    if (files.empty()) continue;
    ModuleInfo module;
    // A name that is not valid UTF-8 leaves id and name empty; the files, walked by the raw name,
    // are still kept.
    module.id = utils::is_valid_utf8(name) ? name : std::string();
    module.name = module.id;
    module.module_type = "directory";
    module.source_files = std::move(files);
    modules.push_back(std::move(module));
  }
}

// The text after the first `quote` up to the next one (or the end).
std::optional<std::string_view> structure_between(std::string_view s, char quote) {
  auto open = s.find(quote);
  if (open == std::string_view::npos) return std::nullopt;
  auto rest = s.substr(open + 1);
  return rest.substr(0, rest.find(quote));
}

// Adds at most one endpoint per line, and the path, comma and method call must share the line of
// .route( itself. In .route("/api/tasks", get(list_tasks).post(create_task)) the piece after the
// first comma holds both calls; get is tried first, so the result is GET /api/tasks with handler
// list_tasks.
void structure_rust_routes(std::string_view line, const std::string& file, std::uint64_t number,
                           std::vector<ApiEndpoint>& out) {
  auto at = line.find(".route(");
  if (at == std::string_view::npos) return;
  auto after = line.substr(at + 7);
  auto path = structure_between(after, '"');
  if (!path) return;
  auto first = after.find(',');
  if (first == std::string_view::npos) return;
  auto piece = after.substr(first + 1);
  piece = piece.substr(0, piece.find(','));
  for (auto m : structure_methods) {
    std::string call = std::string(m) + "(";
    auto pos = piece.find(call);
    if (pos == std::string_view::npos) continue;
    auto handler = piece.substr(pos + call.size());
    // The handler ends at the first closing parenthesis or at a repeat of the same call. If
    // neither occurs, both searches give npos and the rest of the piece is taken.
    auto end = std::min(handler.find(')'), handler.find(call));
    out.push_back(ApiEndpoint{utils::ascii_upper(m), std::string(*path),
                              std::string(utils::trim_whitespace(handler.substr(0, end))), file, number});
    return;
  }
}

void structure_script_routes(std::string_view line, const std::string& file, std::uint64_t number,
                             std::vector<ApiEndpoint>& out) {
  for (auto m : structure_methods) {
    for (std::string_view object : {"app.", "router."}) {
      std::string call = std::string(object) + std::string(m) + "(";
      if (line.find(call) == std::string_view::npos) continue;
      for (char quote : {'\'', '"'}) {
        auto path = structure_between(line, quote);
        if (!path) continue;
        out.push_back(ApiEndpoint{utils::ascii_upper(m), std::string(*path), file + ":" + std::to_string(number),
                                  file, number});
        // Without this break, a line holding both kinds of quote would be reported twice for one
        // call.
        break;
      }
    }
  }
  // For routes given by file location: the exported function's name is the method and handler, and
  // the file path stands for the route. Matching at the line start relies on the caller having
  // trimmed the indentation.
  for (auto m : structure_methods) {
    auto upper = utils::ascii_upper(m);
    if (line.starts_with("export async function " + upper) || line.starts_with("export function " + upper))
      out.push_back(ApiEndpoint{upper, file, upper, file, number});
  }
}

}  // namespace

std::vector<ModuleInfo> discover_modules(const fs::path& repo_root) {
  std::vector<ModuleInfo> modules;
  structure_rust(repo_root, modules);
  structure_javascript(repo_root, modules);
  structure_pnpm(repo_root, modules);
  // A single crate or package is enough to turn this fallback off. Source files lying directly in
  // the root belong to no module here.
  if (modules.empty()) structure_directories(repo_root, modules);
  return modules;
}

std::vector<ApiEndpoint> discover_api_endpoints(const fs::path& repo_root) {
  static constexpr std::array<std::string_view, 4> route_exts{"rs", "ts", "js", "tsx"};
  SourceWalk rules;
  rules.keep_file = [](std::string_view name) { return structure_has_ext(name, route_exts); };
  std::vector<ApiEndpoint> endpoints;
  for (auto dir : structure_route_dirs) {
    for (const auto& file : walk_source_files(repo_root, repo_root / dir, rules)) {
      auto text = utils::read_file(repo_root / file);
      // A file that cannot be read or is not UTF-8 is passed over, and the remaining files are
      // still scanned.
      if (!text || !utils::is_valid_utf8(*text)) continue;
      bool rust = structure_extension(file) == "rs";
      auto lines = code_chunker::split_lines(*text);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = utils::trim_whitespace(lines[i]);
        if (rust)
          structure_rust_routes(line, file, i + 1, endpoints);
        else
          structure_script_routes(line, file, i + 1, endpoints);
      }
    }
  }
  return endpoints;
}

}  // namespace zq::services::knowledge_graph
