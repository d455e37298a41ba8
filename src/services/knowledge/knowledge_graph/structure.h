// Module and endpoint discovery: a repository divided into modules (Rust
// crates, JavaScript or TypeScript packages, or top-level directories) with
// their source files, and the HTTP endpoints its route files declare. Works on
// the file system with light line-based manifest reading and never fails:
// whatever cannot be read is skipped. Synchronous; callers on the runtime run
// it on the blocking pool. Keeps no state; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::knowledge_graph {

struct ModuleInfo {
  std::string id;           // key of the module's summary and PageIndex document
  std::string name;
  std::string module_type;  // "rust_crate", "ts_package" or "directory"
  std::string description;
  std::optional<std::string> entry_file;  // relative to the module's directory
  std::vector<std::string> dependencies;  // Rust crates only
  std::vector<std::string> source_files;  // relative to the repository root

  bool operator==(const ModuleInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModuleInfo, (), (id, name, module_type, description, entry_file, dependencies, source_files))

struct ApiEndpoint {
  std::string method;  // "GET", "POST", "PUT", "DELETE" or "PATCH"
  std::string path;
  std::string handler;
  std::string source_file;  // relative to the repository root
  std::uint64_t line = 0;   // 1-based

  bool operator==(const ApiEndpoint&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApiEndpoint, (), (method, path, handler, source_file, line))

struct StructureDiscovery {
  std::string workspace_dir;  // as the caller gave it
  std::vector<ModuleInfo> modules;
  std::vector<ApiEndpoint> api_endpoints;
  std::uint64_t file_count = 0;  // all modules' source files
};
BOOST_DESCRIBE_STRUCT(StructureDiscovery, (), (workspace_dir, modules, api_endpoints, file_count))

std::vector<ModuleInfo> discover_modules(const std::filesystem::path& repo_root);

std::vector<ApiEndpoint> discover_api_endpoints(const std::filesystem::path& repo_root);

}  // namespace zq::services::knowledge_graph
