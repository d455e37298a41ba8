// A temporary directory removed with everything in it when the fixture ends.
// Not thread-safe; one per test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zq::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// The permission bits of a file or folder (e.g. 0600), or 0 when it cannot be read.
unsigned file_mode(const std::filesystem::path& path);

// Sets an environment variable for the life of the guard and restores the old
// value, through the process-wide environment lock.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value null: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zq::test
