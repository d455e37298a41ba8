/*
 * Unpacks a gzip-compressed tar held in memory and exchanges the result for the installed program
 * tree. Entry names and link targets are split into parts and checked before an entry reaches
 * libarchive's disk writer, which applies path checks of its own. Extraction also gathers the
 * top-level names it wrote, and these later decide whether the existing tree may be replaced. The
 * tree is first touched by the renames at the end, so earlier failures need only remove the
 * staging folder.
 */
#include "desktop/updater/archive_install.h"

#include "utils/process/shared_library.h"
#include "utils/values/uuid.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <vector>

namespace zq::desktop::updater {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// libarchive, opened for the first update installed: the backend maps it
// (and what it links) only then. Each named as the function it is.
struct ArchiveInstallCalls {
  // The types come from libarchive's headers, so calls through these pointers are checked like
  // direct ones. decltype does not evaluate its operand, so naming a function here needs no link
  // against the library.
  decltype(&::archive_entry_filetype) archive_entry_filetype;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_set_hardlink) archive_entry_set_hardlink;
  decltype(&::archive_entry_set_pathname) archive_entry_set_pathname;
  decltype(&::archive_entry_symlink) archive_entry_symlink;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_read_data_block) archive_read_data_block;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_open_memory) archive_read_open_memory;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_write_close) archive_write_close;
  decltype(&::archive_write_data_block) archive_write_data_block;
  decltype(&::archive_write_disk_new) archive_write_disk_new;
  decltype(&::archive_write_disk_set_options) archive_write_disk_set_options;
  decltype(&::archive_write_finish_entry) archive_write_finish_entry;
  decltype(&::archive_write_free) archive_write_free;
  decltype(&::archive_write_header) archive_write_header;
};

const std::expected<ArchiveInstallCalls, std::string>& archive_install_calls() {
  // Initialised once, on first use, even with several threads calling. A failure is kept as well:
  // later calls return the same error without trying the library again.
  static const auto calls = []() -> std::expected<ArchiveInstallCalls, std::string> {
    auto lib = utils::SharedLibrary::open("libarchive.so.13");
    if (!lib) return std::unexpected(lib.error());
    ArchiveInstallCalls c{};
    // The chain stops at the first name that cannot be bound, so a table with a null pointer is
    // not handed out.
    const bool bound =
        lib->bind(c.archive_entry_filetype, "archive_entry_filetype") &&
        lib->bind(c.archive_entry_hardlink, "archive_entry_hardlink") &&
        lib->bind(c.archive_entry_pathname, "archive_entry_pathname") &&
        lib->bind(c.archive_entry_set_hardlink, "archive_entry_set_hardlink") &&
        lib->bind(c.archive_entry_set_pathname, "archive_entry_set_pathname") &&
        lib->bind(c.archive_entry_symlink, "archive_entry_symlink") &&
        lib->bind(c.archive_error_string, "archive_error_string") &&
        lib->bind(c.archive_read_data_block, "archive_read_data_block") &&
        lib->bind(c.archive_read_free, "archive_read_free") &&
        lib->bind(c.archive_read_new, "archive_read_new") &&
        lib->bind(c.archive_read_next_header, "archive_read_next_header") &&
        lib->bind(c.archive_read_open_memory, "archive_read_open_memory") &&
        lib->bind(c.archive_read_support_filter_gzip, "archive_read_support_filter_gzip") &&
        lib->bind(c.archive_read_support_format_tar, "archive_read_support_format_tar") &&
        lib->bind(c.archive_write_close, "archive_write_close") &&
        lib->bind(c.archive_write_data_block, "archive_write_data_block") &&
        lib->bind(c.archive_write_disk_new, "archive_write_disk_new") &&
        lib->bind(c.archive_write_disk_set_options, "archive_write_disk_set_options") &&
        lib->bind(c.archive_write_finish_entry, "archive_write_finish_entry") &&
        lib->bind(c.archive_write_free, "archive_write_free") &&
        lib->bind(c.archive_write_header, "archive_write_header");
    if (!bound) return std::unexpected(lib->missing());
    return c;
  }();
  return calls;
}

// The parts of a relative name without "." parts; nothing for an absolute
// name or one with a ".." part.
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  if (name.empty() || name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  // `<=` lets a trailing slash yield one last empty part, which is dropped: "bin/" gives {"bin"}.
  // A name such as "./" gives an empty list, which is a different result from nullopt.
  for (std::size_t start = 0; start <= name.size();) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    // Refused even where it would resolve inside the tree, as in "a/../b".
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Whether a symbolic link at `parts` pointing to `target` stays in the tree.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // Needs at least one part, or `end() - 1` is invalid; extract skips entries without parts before
  // it gets here.
  std::vector<std::string> at(parts.begin(), parts.end() - 1);  // the link's folder
  for (std::size_t start = 0; start <= target.size();) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    auto part = target.substr(start, end - start);
    if (part == "..") {
      // Climbing above the root is refused at the step where it happens. For a link "bin/out" to
      // "../../outside", the folder is {"bin"}, the first ".." empties it and the second finds
      // nothing left to remove.
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

// The parts come from splitting at '/', so none is absolute and `/=` cannot discard the root. An
// empty root gives a normalised relative name, which extract uses as a set key.
fs::path join(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path out = root;
  for (const auto& p : parts) out /= p;
  return out;
}

// Writes the archive's entries below `staging` and adds the first part of each entry's name to
// `tops`. On failure it leaves whatever was already written; install_archive removes it.
std::expected<void, std::string> extract(std::string_view data, const fs::path& staging, std::set<std::string>& tops) {
  const auto& calls = archive_install_calls();
  if (!calls) return std::unexpected(fmt::format("cannot start reading the update archive: {}", calls.error()));
  const auto& a = *calls;
  // Each handle carries its libarchive free function as deleter, so every early return below
  // releases both.
  Reader in(a.archive_read_new(), a.archive_read_free);
  Writer out(a.archive_write_disk_new(), a.archive_write_free);
  if (!in || !out) return std::unexpected("cannot start reading the update archive");
  a.archive_read_support_filter_gzip(in.get());
  a.archive_read_support_format_tar(in.get());
  // The permission flag keeps the executable bit that install_archive checks afterwards. The
  // symlink flag makes the writer refuse an entry whose path passes through a link: after a link
  // "link" to "bin", an entry "link/evil" fails even though its name alone is acceptable.
  a.archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (a.archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("the update is not a .tar.gz archive: {}", a.archive_error_string(in.get())));

  std::set<std::string> symlinks;  // a hard link to one would move its target's base
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = a.archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings count as damage too, since any result other than OK or end of archive stops the
    // installation.
    if (r != ARCHIVE_OK)
      return std::unexpected(fmt::format("the update archive is damaged: {}", a.archive_error_string(in.get())));
    // Copied because the entry's pathname is overwritten below, while error messages go on showing
    // the name from the archive. A null name becomes empty, which safe_parts refuses.
    const std::string name = a.archive_entry_pathname(entry) ? a.archive_entry_pathname(entry) : "";
    auto parts = safe_parts(name);
    if (!parts) return std::unexpected(fmt::format("the update archive holds an unsafe entry name \"{}\"", name));
    if (parts->empty()) continue;  // the archive's own "./"
    const auto type = a.archive_entry_filetype(entry);
    // A hard link is recognised by its target and not by its file type, so this test comes before
    // the type checks.
    if (const char* hard = a.archive_entry_hardlink(entry)) {
      auto target = safe_parts(hard);
      // Hard link targets are named from the archive's root, whereas symbolic links resolve from
      // their own folder. "a/b/up" pointing to "../../" ends exactly at the root, but the same
      // link reached as "deep" would start at the root and climb two levels out of it.
      if (!target || target->empty() || symlinks.contains(join("", *target).string()))
        return std::unexpected(fmt::format("the update archive's link \"{}\" leads out of the program", name));
      // The writer would otherwise look for the relative target from the process's working
      // directory.
      a.archive_entry_set_hardlink(entry, join(staging, *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = a.archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*parts, target))
        return std::unexpected(fmt::format("the update archive's link \"{}\" leads out of the program", name));
      // Only the check uses the target; the entry keeps it relative, so it still resolves after
      // staging is renamed. The key is normalised, so "./a" and "a" are the same link.
      symlinks.insert(join("", *parts).string());
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected(fmt::format("the update archive holds \"{}\", which is not a file, folder or link", name));
    }
    // "bin/zelqo-desktop" contributes "bin".
    tops.insert(parts->front());
    a.archive_entry_set_pathname(entry, join(staging, *parts).c_str());
    if (a.archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected(fmt::format("cannot extract \"{}\": {}", name, a.archive_error_string(out.get())));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      // Blocks carry their own offset, which lets the writer keep the gaps of a sparse file.
      const int rb = a.archive_read_data_block(in.get(), &block, &size, &offset);
      if (rb == ARCHIVE_EOF) break;
      if (rb != ARCHIVE_OK)
        return std::unexpected(fmt::format("the update archive is damaged: {}", a.archive_error_string(in.get())));
      if (a.archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
        return std::unexpected(fmt::format("cannot extract \"{}\": {}", name, a.archive_error_string(out.get())));
    }
    if (a.archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected(fmt::format("cannot extract \"{}\": {}", name, a.archive_error_string(out.get())));
  }
  // libarchive applies some folder permissions and times only on close, so closing has to succeed
  // before the tree is checked and moved.
  if (a.archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("cannot finish extracting the update: {}", a.archive_error_string(out.get())));
  return {};
}

// The tree may hold only what the update replaces: a program folder shared
// with other things (a system prefix, a build tree) is never swapped away.
std::expected<void, std::string> check_replaceable(const fs::path& tree, const std::set<std::string>& tops) {
  // Compares the direct children of `tree` only. With "bin" and "Resources" in `tops`, a "lib"
  // folder stops the update, whether or not it is empty.
  std::error_code ec;
  // Errors from opening and from advancing both end the loop through `ec`, so the check after it
  // tells a full listing from one cut short.
  for (fs::directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!tops.contains(name))
      return std::unexpected(fmt::format(
          "the program's folder {} holds \"{}\", which the update does not provide; not replacing it", tree.string(),
          name));
  }
  if (ec) return std::unexpected(fmt::format("cannot read the program's folder {}: {}", tree.string(), ec.message()));
  return {};
}

}  // namespace

std::expected<void, std::string> install_archive(std::string_view archive, const fs::path& tree,
                                                 const fs::path& program) {
  // Staging and the set-aside tree are siblings of `tree`, so the renames stay within one parent
  // folder. Both names share one random id, which keeps them apart from leftovers of another run.
  const auto parent = tree.parent_path();
  const auto id = utils::Uuid::new_v4().to_simple_string().substr(0, 12);
  const auto staging = parent / fmt::format(".{}.update-{}", tree.filename().string(), id);
  const auto old = parent / fmt::format(".{}.old-{}", tree.filename().string(), id);
  std::error_code ec;
  // create_directory returns false without an error when the folder already exists; such a folder
  // is refused, because its contents would end up in the new tree.
  if (!fs::create_directory(staging, ec) || ec)
    return std::unexpected(fmt::format("cannot create the staging folder {}: {}", staging.string(),
                                       ec ? ec.message() : "it exists"));
  // Uses an error code of its own, so a failed clean-up neither throws nor replaces the error
  // being reported.
  auto discard = [&](std::string error) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(std::move(error));
  };

  std::set<std::string> tops;
  if (auto extracted = extract(archive, staging, tops); !extracted) return discard(extracted.error());
  // lstat does not follow links, so a symbolic link at the program's path is refused. The owner's
  // execute bit must be set: mode 0755 passes and 0644 does not.
  struct stat st{};
  if (::lstat((staging / program).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return discard(fmt::format("the update archive holds no program at {}", program.string()));
  if (auto replaceable = check_replaceable(tree, tops); !replaceable) return discard(replaceable.error());

  // rename cannot replace a folder that has contents, so the installed tree has to move away
  // first.
  fs::rename(tree, old, ec);
  if (ec) return discard(fmt::format("cannot move the installed program aside: {}", ec.message()));
  fs::rename(staging, tree, ec);
  if (ec) {
    // A separate error code for moving the old tree back leaves the original cause in `ec` for the
    // message.
    std::error_code restored;
    fs::rename(old, tree, restored);
    return discard(fmt::format("cannot put the update in place: {}", ec.message()));
  }
  // The result is ignored: the update is already in place, and a leftover old tree does not undo
  // it.
  fs::remove_all(old, ec);  // the running program keeps its open files
  return {};
}

}  // namespace zq::desktop::updater
