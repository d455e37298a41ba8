// Outside programs as small shell scripts on a test PATH, over a temporary
// HOME, with a login shell that reports the same PATH so a missed lookup stays
// missed, and OPENAI_API_KEY unset. Changes the process environment: use from
// tests that run one at a time.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace zq::test {

class FakePrograms {
 public:
  FakePrograms()
      : path_("PATH", (bin().string() + ":/usr/bin:/bin").c_str()),
        shell_("SHELL", (dir_.path() / "login-shell").c_str()),
        home_("HOME", home().c_str()),
        key_("OPENAI_API_KEY", nullptr) {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(home());
    std::ofstream(dir_.path() / "login-shell")
        << "#!/bin/sh\nPATH='" << bin().string() << ":/usr/bin:/bin'; export PATH\n"
        << "for a; do last=\"$a\"; done\nexec /bin/sh -c \"$last\"\n";
    ::chmod((dir_.path() / "login-shell").c_str(), 0700);
  }

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path home() const { return dir_.path() / "home"; }

  // An executable `name` on PATH running `body` under /bin/sh.
  void script(const std::string& name, const std::string& body) const {
    const auto path = bin() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
  }
  // A file under HOME, its directories made.
  void home_file(const std::filesystem::path& relative, const std::string& text) const {
    std::filesystem::create_directories((home() / relative).parent_path());
    std::ofstream(home() / relative) << text;
  }

 private:
  TempDir dir_;
  ScopedEnv path_, shell_, home_, key_;
};

}  // namespace zq::test
