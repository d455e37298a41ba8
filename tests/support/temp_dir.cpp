/*
 * Gives tests a temporary directory and a scoped environment variable, each set up in a
 * constructor and undone in the destructor, and reads permission bits.
 */
#include "tests/support/temp_dir.h"

#include "utils/process/env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zq::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zq-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symlinks in the temporary path, so it compares equal to paths the tested code has
  // made canonical.
  path_ = std::filesystem::canonical(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Without owner rights on the root its entries could not be removed; errors go to `ec`, as a
  // destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(utils::env::get(name)) {
  if (value) utils::env::set(name_, value);
  else utils::env::unset(name_);
}

ScopedEnv::~ScopedEnv() {
  if (old_) utils::env::set(name_, *old_);
  else utils::env::unset(name_);
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace zq::test
