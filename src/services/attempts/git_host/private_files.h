// Texts handed to gh or az through files rather than arguments: each in a
// new owner-only file (0600) inside a directory only this user can enter
// (0700), all removed with the directory when the attempt that made them ends.
// Belongs to one attempt; not shared between threads.
#pragma once

#include <filesystem>
#include <string_view>

#include "services/attempts/git_host/error.h"

namespace zq::services::git_host {

class PrivateFiles {
 public:
  static CliResult<PrivateFiles> create();
  PrivateFiles(PrivateFiles&& other) noexcept;
  PrivateFiles& operator=(PrivateFiles&&) = delete;
  ~PrivateFiles();

  // A new file holding exactly `content`; a failure to write says
  // "Failed to write {what}: " and the system error.
  CliResult<std::filesystem::path> add(std::string_view content, std::string_view what);

 private:
  explicit PrivateFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
  int count_ = 0;
};

}  // namespace zq::services::git_host
