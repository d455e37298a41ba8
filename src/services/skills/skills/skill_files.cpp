/*
 * Walks a skill's directory tree depth first and gathers the text files worth showing.
 * collect_skill_files resolves the root, seeds the set of entered directories and starts the
 * recursive walk, which filters files by name, then by real location, then by content, and appends
 * to one shared list. The list is sorted at the end because directory iteration has no fixed
 * order. A directory that cannot be listed fails the whole collection, while an unsuitable file is
 * just passed over.
 */
#include "services/skills/skills/skill_files.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::skills {

namespace fs = std::filesystem;

namespace {

// Compared exactly, so a folder named Dist is walked while dist is not.
constexpr std::array<std::string_view, 6> kSkillFilesSkippedDirs = {"node_modules", ".git", "__pycache__",
                                                                    ".next",        "dist", ".turbo"};
constexpr std::array<std::string_view, 3> kSkillFilesSkippedNames = {"package-lock.json", "pnpm-lock.yaml",
                                                                     "yarn.lock"};
constexpr std::array<std::string_view, 27> kSkillFilesSkippedExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "ico", "bmp", "svg", "woff", "woff2", "ttf", "eot", "mp3", "mp4",
    "webm", "ogg", "wav", "zip", "tar", "gz", "xpkg", "exe", "dll", "so", "dylib", "wasm", "pdf"};

template <std::size_t N>
bool skill_files_listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// The text after the last dot of a name that does not start with it.
bool skill_files_skipped_extension(const std::string& name) {
  // archive.tar.gz gives gz and is skipped; .env has its only dot at position 0 and counts as
  // having no extension.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!utils::is_valid_utf8(extension)) return false;
  return skill_files_listed(kSkillFilesSkippedExtensions, utils::ascii_lower(extension));
}

struct SkillFilesWalk {
  fs::path root = {};            // as given: entries are named relative to it
  fs::path canonical_root = {};  // what every followed link must stay inside
  std::set<fs::path> entered = {};  // canonical directories walked so far
  std::vector<SkillFileEntry> out = {};

  // The canonical target of `path` when it lies inside the skill's directory.
  std::optional<fs::path> inside(const fs::path& path) const {
    std::error_code ec;
    auto target = fs::canonical(path, ec);
    if (ec || !utils::strip_path_prefix(target, canonical_root)) return std::nullopt;
    return target;
  }

  std::error_code walk(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return ec;
      const fs::path path = it->path();
      const std::string name = path.filename().string();
      std::error_code type_ec;
      const auto status = fs::status(path, type_ec);  // links followed
      if (type_ec) continue;                          // a broken link
      if (fs::is_directory(status)) {
        if (skill_files_listed(kSkillFilesSkippedDirs, name)) continue;
        auto target = inside(path);
        // insert reports false for a directory already walked under another name, which breaks
        // link cycles; which of two names wins depends on iteration order.
        if (!target || !entered.insert(*target).second) continue;
        // Goes on with the path as met, not its target, so entries below a link keep the link's
        // name.
        if (auto failed = walk(path)) return failed;
      } else if (fs::is_regular_file(status)) {
        if (skill_files_listed(kSkillFilesSkippedNames, name) || skill_files_skipped_extension(name)) continue;
        if (!inside(path)) continue;
        auto text = utils::read_file(path);
        if (!text || !utils::is_valid_utf8(*text)) continue;
        auto relative = utils::strip_path_prefix(path, root);
        out.push_back(SkillFileEntry{utils::utf8_lossy(relative ? relative->generic_string() : path.generic_string()),
                                     std::move(*text)});
      }
    }
    // The loop can also end with the last increment's error set, so ec is returned instead of
    // plain success.
    return ec;
  }
};

}  // namespace

std::expected<std::vector<SkillFileEntry>, std::error_code> collect_skill_files(const fs::path& root) {
  SkillFilesWalk walk;
  walk.root = root;
  std::error_code ec;
  walk.canonical_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(ec);
  // Without this a link back to the root would be walked as a new directory.
  walk.entered.insert(walk.canonical_root);
  if (auto failed = walk.walk(root)) return std::unexpected(failed);
  std::ranges::stable_sort(walk.out, {}, &SkillFileEntry::path);
  return std::move(walk.out);
}

}  // namespace zq::services::skills
