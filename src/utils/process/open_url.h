// Opening a web address in the user's browser: the desktop's default URL
// handler (`xdg-open`), or under WSL2 Windows' own through `powershell.exe`.
// The program is started and not waited for; it is reaped on `executor` once
// it exits. Safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::utils {

// The command line that opens `url`, or why it is refused: only http and
// https addresses are opened, so a relative or local one never reaches a
// handler that would run or open something else.
std::expected<std::vector<std::string>, std::string> open_url_command(std::string_view url, bool wsl2);

// Starts that command; only a refusal or a failed start is reported.
std::expected<void, std::string> open_url(std::string_view url, bool wsl2, const Executor& executor);

}  // namespace zq::utils
