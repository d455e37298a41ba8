// Where a repository's PageIndex lives and how its files are named, written
// and read: `_manifest.json` and one document per module, each written to its
// ".tmp" name and renamed into place so that a reader or a crash never sees a
// torn file. Readers report nothing: a missing or malformed file is no index.
// Functions take no lock; writers of one index directory hold its lock
// (index_lock.h). Thread-safe otherwise.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/knowledge/knowledge_graph/pageindex/records.h"

namespace zq::services::knowledge_graph::pageindex {

inline constexpr std::string_view kManifestName = "_manifest.json";

// `repo`/.zelqo/pageindex[/`sub_dir`], lossy UTF-8; touches nothing on disk.
std::string index_dir_for_repo(std::string_view repo, std::optional<std::string_view> sub_dir = std::nullopt);

// The module id, or "_root_<length>" for "", "." and "..".
std::string sanitize_module_id_for_filename(std::string_view module_id);

// The document's file name relative to the index directory: the stem + ".json".
std::string module_doc_file_name(std::string_view module_id);

std::optional<PageIndexManifest> load_existing_manifest(const std::filesystem::path& index_dir);
std::optional<PageIndexDocument> load_existing_module_doc(const std::filesystem::path& index_dir,
                                                          std::string_view module_id);

// Pretty JSON: two-space indentation, non-ASCII as UTF-8, no final line feed.
std::string to_pageindex_text(const PageIndexManifest& manifest);
std::string to_pageindex_text(const PageIndexDocument& document);

// `text` to `path` + ".tmp", then renamed onto `path`; the error text names the
// system error.
std::expected<void, std::string> write_pageindex_file(const std::filesystem::path& path, std::string_view text);

// A whole new manifest of `modules` (version "1.0", now, empty language,
// totals); failures are not reported. The index directory must exist.
void write_incremental_manifest(const std::filesystem::path& index_dir, const std::vector<ManifestModule>& modules);

// The manifest of `modules` as written by write_incremental_manifest.
PageIndexManifest make_manifest(const std::vector<ManifestModule>& modules);

}  // namespace zq::services::knowledge_graph::pageindex
