#include "services/files/file_search/index_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <ranges>
#include <unordered_set>

#include "utils/text/text.h"

namespace zq::services::file_search {

namespace fs = std::filesystem;

namespace {

// Beyond this many changed paths one walk of the whole tree costs less than
// the many small ones.
constexpr std::size_t kMostChangedPaths = 10000;

// A path that had invalid bytes replaced no longer sorts where the walk put it.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_under(std::string_view path, std::string_view dir) {
  return dir.empty() || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join(std::string_view dir, std::string_view rel) {
  return dir.empty() ? std::string(rel) : std::string(dir) + "/" + std::string(rel);
}

// The position of the first entry of `files` (in walk order) not before `path`.
template <class List>
std::size_t first_not_before(const List& files, std::size_t from, std::string_view path) {
  const auto at = [&](std::size_t i) -> std::string_view { return files[i].path; };
  return *std::ranges::lower_bound(std::views::iota(from, files.size()), path, walk_order_less, at);
}

// The position of the entry for `path`; files.size() when there is none.
template <class List>
std::size_t find_entry(const List& files, std::string_view path) {
  const std::size_t i = first_not_before(files, 0, path);
  return i != files.size() && files[i].path == path ? i : files.size();
}

bool is_real_directory(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory whose members the index already lists and that still is one on
// disk: below it, only what changed needs reading again.
bool indexed_directory(const fs::path& repo, const FileList& files, std::string_view dir) {
  const std::size_t i = find_entry(files, dir);
  return i + 1 < files.size() && !files[i].is_file && is_under(files[i + 1].path, dir) && is_real_directory(repo / dir);
}

// The changed entry to read again for `path`: the child, on the way to
// `path`, of the deepest directory above it that the index lists intact.
std::string_view refresh_root(const fs::path& repo, const FileList& files, std::string_view path) {
  for (std::string_view dir = parent_of(path); !dir.empty(); dir = parent_of(dir))
    if (indexed_directory(repo, files, dir)) return path.substr(0, path.find('/', dir.size() + 1));
  return path.substr(0, path.find('/'));
}

// Reads what the two walks of a full build find below one directory, as index
// entries with paths relative to the repository.
class SubtreeReader {
 public:
  SubtreeReader(const fs::path& repo, const std::stop_token& stop) : repo_(repo), stop_(stop) {}

  // Appends the entries below `dir` (relative to the repository), all of them
  // or its members only; `dir_ignored` marks them all ignored. False when the
  // all-entries walk failed or `stop` was requested.
  bool read(std::string_view dir, bool members_only, bool dir_ignored, std::vector<IndexedFile>& out) const {
    auto all = all_entries_walk();
    auto tracked = tracked_walk();
    if (members_only) all.max_depth = tracked.max_depth = 1;
    std::unordered_set<std::string> not_ignored;
    if (!dir_ignored) {
      walker::Walker walk({root(dir)}, std::move(tracked));
      while (auto item = walk.next()) {
        if (stop_.stop_requested()) return false;
        if (*item && (*item)->depth > 0) not_ignored.insert(std::move((*item)->relative));
      }
    }
    walker::Walker walk({root(dir)}, std::move(all));
    while (auto item = walk.next()) {
      if (stop_.stop_requested() || !*item) return false;
      const walker::WalkEntry& entry = **item;
      if (entry.depth == 0) continue;
      if (!utils::is_valid_utf8(entry.relative)) return false;
      IndexedFile file;
      file.path = join(dir, entry.relative);
      file.path_lower = utils::to_lower_unicode(file.path);
      file.is_file = is_regular_file(entry);
      file.is_ignored = !not_ignored.contains(entry.relative);
      out.push_back(std::move(file));
    }
    return true;
  }

 private:
  fs::path root(std::string_view dir) const { return dir.empty() ? repo_ : repo_ / dir; }
  const fs::path& repo_;
  const std::stop_token& stop_;
};

}  // namespace

bool walk_order_less(std::string_view a, std::string_view b) {
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::optional<FileList> update_file_index(const fs::path& repo, const FileList& files,
                                          const std::vector<std::string>& changed, const std::stop_token& stop) {
  if (changed.size() > kMostChangedPaths) return std::nullopt;
  for (const auto& path : changed) {
    const auto name = name_of(path);
    if (name == ".gitignore" || name == ".ignore" || !utils::is_valid_utf8(path)) return std::nullopt;
  }
  const auto replaced = [](const IndexedFile& f) { return f.path.find(kReplacementCharacter) != std::string::npos; };
  for (const auto& run : files.runs())
    if (std::ranges::any_of(*run, replaced)) return std::nullopt;

  // The entries to read again, none below another, grouped by their directory.
  std::vector<std::string> candidates;
  for (const auto& path : changed) candidates.emplace_back(refresh_root(repo, files, path));
  std::ranges::sort(candidates, walk_order_less);
  std::vector<std::string> roots;
  for (auto& root : candidates)
    if (roots.empty() || (root != roots.back() && !is_under(root, roots.back()))) roots.push_back(std::move(root));

  const SubtreeReader reader(repo, stop);
  std::map<std::string, std::vector<IndexedFile>> members;  // each directory's, read once
  FileList::Builder updated;
  std::size_t copied_to = 0;
  for (const auto& root : roots) {
    const std::string dir(parent_of(root));
    auto listed = members.find(dir);
    if (listed == members.end()) {
      const bool dir_ignored = !dir.empty() && files[find_entry(files, dir)].is_ignored;
      listed = members.emplace(dir, std::vector<IndexedFile>{}).first;
      if (!reader.read(dir, true, dir_ignored, listed->second)) return std::nullopt;
    }
    const std::size_t start = first_not_before(files, copied_to, root);
    std::size_t end = start;
    while (end < files.size() && (files[end].path == root || is_under(files[end].path, root))) ++end;
    updated.append(files, copied_to, start);
    copied_to = end;
    const std::size_t fresh = find_entry(listed->second, root);
    if (fresh == listed->second.size()) continue;  // gone, or left out by the walk
    updated.push(listed->second[fresh]);
    std::vector<IndexedFile> below;
    if (is_real_directory(repo / root) && !reader.read(root, false, listed->second[fresh].is_ignored, below))
      return std::nullopt;
    for (auto& file : below) updated.push(std::move(file));
  }
  updated.append(files, copied_to, files.size());
  return std::move(updated).finish();
}

}  // namespace zq::services::file_search
