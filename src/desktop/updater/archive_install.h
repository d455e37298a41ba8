// Installing a verified update archive (.tar.gz) as the new program tree:
// everything is extracted into a staging folder beside the tree, checked, and
// only then swapped in by renames; any failure leaves the running version's
// tree as it was. Entries must be relative names without ".." parts, links
// must stay inside the tree, and only files, folders and links are taken.
// One installation at a time per tree (the caller's lock).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::desktop::updater {

// `tree` is the installed program tree, `program` the executable's path
// inside it ("bin/zelqo-desktop"), which the archive must hold as well.
std::expected<void, std::string> install_archive(std::string_view archive, const std::filesystem::path& tree,
                                                 const std::filesystem::path& program);

}  // namespace zq::desktop::updater
