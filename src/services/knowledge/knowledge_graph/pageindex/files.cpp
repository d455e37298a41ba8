/*
 * Loads and saves the JSON files of an index. Both record types load through the same gate: read
 * the bytes, check the UTF-8, parse the record; a failure at any step gives nullopt. Saving runs
 * the other way: files_text makes the whole text in memory before write_pageindex_file opens a
 * file. make_manifest derives its totals from the module list it is given.
 */
#include "services/knowledge/knowledge_graph/pageindex/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>

#include "utils/fs/fd_io.h"
#include "utils/json/record.h"
#include "utils/text/text.h"
#include "utils/values/time.h"

namespace zq::services::knowledge_graph::pageindex {

namespace fs = std::filesystem;

namespace {

template <class T>
std::optional<T> files_load(const fs::path& path) {
  auto text = utils::read_file(path);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  auto record = utils::json::from_json<T>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
std::string files_text(const T& record) {
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw instead.
  return utils::json::to_ordered_json(record).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string index_dir_for_repo(std::string_view repo, std::optional<std::string_view> sub_dir) {
  fs::path dir = fs::path(std::string(repo)) / ".zelqo" / "pageindex";
  if (sub_dir) dir /= std::string(*sub_dir);
  return utils::utf8_lossy(dir.string());
}

std::string sanitize_module_id_for_filename(std::string_view module_id) {
  // The length keeps the three special ids apart: "" gives _root_0, "." gives _root_1. Slashes in
  // other ids stay, so such a document lies in a subdirectory.
  if (module_id.empty() || module_id == "." || module_id == "..") return "_root_" + std::to_string(module_id.size());
  return std::string(module_id);
}

std::string module_doc_file_name(std::string_view module_id) {
  return sanitize_module_id_for_filename(module_id) + ".json";
}

std::optional<PageIndexManifest> load_existing_manifest(const fs::path& index_dir) {
  return files_load<PageIndexManifest>(index_dir / kManifestName);
}

std::optional<PageIndexDocument> load_existing_module_doc(const fs::path& index_dir, std::string_view module_id) {
  return files_load<PageIndexDocument>(index_dir / module_doc_file_name(module_id));
}

std::string to_pageindex_text(const PageIndexManifest& manifest) { return files_text(manifest); }
std::string to_pageindex_text(const PageIndexDocument& document) { return files_text(document); }

std::expected<void, std::string> write_pageindex_file(const fs::path& path, std::string_view text) {
  auto tmp = path;
  tmp += ".tmp";
  // O_NOFOLLOW makes the open fail if the ".tmp" name is a symbolic link; O_TRUNC drops leftovers
  // of an interrupted write.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(utils::errno_text(errno));
  auto written = utils::write_all(fd, text);
  // Closed before either result is examined, so a failed write does not leak the descriptor.
  int closed = ::close(fd);
  if (!written) return std::unexpected(written.error().message());
  if (closed != 0) return std::unexpected(utils::errno_text(errno));
  // Reached only after a complete write and close; any earlier failure leaves the old file at
  // `path` as it was.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(utils::errno_text(errno));
  return {};
}

PageIndexManifest make_manifest(const std::vector<ManifestModule>& modules) {
  PageIndexManifest manifest;
  manifest.version = "1.0";
  manifest.generated_at = utils::format_rfc3339_offset(utils::now_utc());
  manifest.total_modules = modules.size();
  for (const auto& m : modules) manifest.total_source_files += m.source_files;
  manifest.modules = modules;
  return manifest;
}

void write_incremental_manifest(const fs::path& index_dir, const std::vector<ManifestModule>& modules) {
  (void)write_pageindex_file(index_dir / kManifestName, to_pageindex_text(make_manifest(modules)));
}

}  // namespace zq::services::knowledge_graph::pageindex
