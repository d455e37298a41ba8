// The files below a directory that one gitignore-syntax pattern names, found
// by a walk: hidden and ignored files count too (they are mostly what such a
// pattern is written for), ".git" is never entered and links are never
// followed or reported. Directories that cannot hold a match are skipped. A
// PatternWalk belongs to one thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/walker/walker.h"

namespace zq::services::walker {

class IgnoreRules;

class PatternWalk {
 public:
  // The pattern's error text when it is malformed.
  static std::expected<PatternWalk, std::string> create(const std::filesystem::path& root, std::string_view pattern);

  // The next matching regular file, or an entry that could not be read;
  // nothing once the walk is done.
  std::optional<WalkItem> next();

 private:
  PatternWalk(std::shared_ptr<const IgnoreRules> rules, std::unique_ptr<Walker> walker)
      : rules_(std::move(rules)), walker_(std::move(walker)) {}

  std::shared_ptr<const IgnoreRules> rules_;  // shared with the walk's directory filter
  std::unique_ptr<Walker> walker_;
};

}  // namespace zq::services::walker
