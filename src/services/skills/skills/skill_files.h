// The text files of an installed skill, for the web UI's source view: every
// file under the skill's directory with its content, leaving out dependency
// and build folders, lock files and media, font, archive and binary files.
// A link is followed only to a target inside the skill's directory, and
// each directory is entered once, so the walk ends on every tree and hands
// out nothing from outside. Stateless and blocking.
#pragma once

#include <boost/describe.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zq::services::skills {

struct SkillFileEntry {
  std::string path;  // relative to the skill's directory, "/"-separated
  std::string content;
};
BOOST_DESCRIBE_STRUCT(SkillFileEntry, (), (path, content))

// Every listed file under `root`, sorted by path in byte order. Fails with
// the first error met listing a directory; a file that cannot be read or is
// no UTF-8 is left out.
std::expected<std::vector<SkillFileEntry>, std::error_code> collect_skill_files(const std::filesystem::path& root);

}  // namespace zq::services::skills
