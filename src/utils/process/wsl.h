// Whether the program runs inside WSL2, where notifications and browser
// launches take their Windows (PowerShell) form. Safe from any thread.
#pragma once

#include <filesystem>

namespace zq::utils {

// Checked once per process; later calls return the first answer.
bool is_wsl2();

// The uncached check behind is_wsl2: `WSL_DISTRO_NAME` or `WSLENV` set to a
// UTF-8 value, else "WSL2" or "microsoft" in the text of `proc_version`.
bool detect_wsl2(const std::filesystem::path& proc_version);

}  // namespace zq::utils
