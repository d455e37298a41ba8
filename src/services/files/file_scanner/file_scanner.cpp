/*
 * Turns a directory tree into a sorted list of indexable files. The walker applies the gitignore
 * rules and a filter that rejects excluded directories; what it yields then passes checks ordered
 * from cheap to costly: extension, path components, and last a stat call for type and size.
 * Entries that fail a check or cannot be read are skipped silently, so only an unusable root makes
 * the scan fail.
 */
#include "services/files/file_scanner/file_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "services/files/walker/walker.h"
#include "utils/text/text.h"

namespace zq::services::file_scanner {

namespace fs = std::filesystem;

namespace {

// Entries must be lower case and without a dot, because they are compared with a lower-cased,
// dotless extension. Keep the array size equal to the number of entries: a size too large would
// add empty strings, and those would match names ending in a dot.
constexpr std::array<std::string_view, 49> kDefaultExtensions = {
    "rs",  "ts",   "tsx",  "js",         "jsx", "mts", "cts",   "py",   "pyi", "go",   "java", "c",  "cpp",
    "h",   "hpp",  "cc",   "cxx",        "hxx", "swift", "kt",  "kts",  "sql", "rb",   "php",  "scala",
    "lua", "r",    "sh",   "bash",       "zsh", "dockerfile", "tf", "hcl", "cs",  "ex",  "exs",  "erl",
    "hs",  "toml", "yaml", "yml",        "json", "md",  "mdx", "txt",  "rst", "html", "css",  "scss"};

constexpr std::array<std::string_view, 19> kDefaultExcluded = {
    "node_modules", ".git",   "target",  "dist",      "build",  ".next", ".nuxt",
    "__pycache__",  ".mypy_cache", ".pytest_cache", "vendor", ".gradle", ".idea", ".vscode",
    "coverage",     ".turbo", ".cache",  ".sqlx",     ".venv"};

// Text after the last "." of the name; none without a dot or when the only dot leads.
std::optional<std::string_view> extension_of(std::string_view name) {
  // For example "a.tar.gz" gives "gz", ".env.json" gives "json", and "name." gives an empty
  // extension, not none.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Fractions of a millisecond are cut off: 5 s and 123456789 ns become 5123. Times before the epoch
// become 0.
std::int64_t mtime_millis(const struct stat& st) {
  const auto& t = st.st_mtim;
  if (t.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

std::expected<std::vector<ScannedFile>, ScannerError> discover_files(
    const fs::path& root, std::optional<std::uint64_t> max_file_size,
    const std::optional<std::vector<std::string>>& extensions,
    const std::optional<std::vector<std::string>>& extra_excluded) {
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return std::unexpected(ScannerError{"workspace directory does not exist: " + root.string()});
  const std::uint64_t max_size = max_file_size.value_or(kDefaultMaxFileSize);

  // Callers disagree on whether extensions carry their dot: compare without.
  std::unordered_set<std::string> wanted;
  if (extensions && !extensions->empty()) {
    // An entry made only of dots has no other character to find; min then turns npos into the
    // length, so substr returns an empty string instead of throwing. Case is kept, so a given "RS"
    // matches nothing, as file extensions are lower-cased before the lookup.
    for (const auto& e : *extensions) wanted.insert(e.substr(std::min(e.find_first_not_of('.'), e.size())));
  } else {
    for (auto e : kDefaultExtensions) wanted.emplace(e);
  }
  std::unordered_set<std::string> excluded;
  for (auto name : kDefaultExcluded) excluded.emplace(name);
  if (extra_excluded) excluded.insert(extra_excluded->begin(), extra_excluded->end());

  walker::Walker walk({root}, {.skip_hidden = false,
                               .git_ignore = true,
                               .max_depth = std::nullopt,
                               .filter = [&](const walker::WalkEntry& e) {
                                 // Rejects directories only; a file bearing an excluded name is
                                 // dropped by the component check further down.
                                 return !(e.is_dir() && excluded.contains(e.name));
                               }});
  std::vector<ScannedFile> files;
  while (auto item = walk.next()) {
    if (!*item || (*item)->depth == 0) continue;
    const walker::WalkEntry& entry = **item;
    if (entry.is_dir()) continue;
    const auto ext = extension_of(entry.name);
    if (!ext || !utils::is_valid_utf8(*ext) || !wanted.contains(utils::to_lower_unicode(*ext))) continue;

    std::string rel = utils::utf8_lossy(entry.relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    bool in_excluded = false;
    // Tests each "/"-separated part, the file name included: "src/gen.rs" is looked up as "src"
    // and then "gen.rs". After the last part start is one past the length, which ends the loop.
    for (std::size_t start = 0; start <= rel.size() && !in_excluded;) {
      auto end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      in_excluded = excluded.contains(rel.substr(start, end - start));
      start = end + 1;
    }
    if (in_excluded) continue;

    struct stat st{};
    // stat follows links, so a link to a file is listed with the size and time of its target, and
    // a dangling link is skipped.
    if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // a link to a directory too
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0 || size > max_size) continue;
    files.push_back({std::move(rel), utils::utf8_lossy(entry.path.native()), size, mtime_millis(st)});
  }
  // Strings compare byte by byte, so "a/b.rs" comes before "a_b.rs" because "/" is 0x2F and "_" is
  // 0x5F.
  std::stable_sort(files.begin(), files.end(),
                   [](const ScannedFile& a, const ScannedFile& b) { return a.rel_path < b.rel_path; });
  return files;
}

}  // namespace zq::services::file_scanner
