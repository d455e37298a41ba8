// Inside WSL 2: sounds and toasts through powershell.exe, with the Linux
// paths of the cached files turned into Windows ones.
#include <spdlog/spdlog.h>

#include "services/app/notification/cache_files.h"
#include "services/app/notification/desktop_platform.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::notification {

namespace {

class WslDesktop final : public DesktopPlatform {
 public:
  WslDesktop(utils::Executor executor, std::shared_ptr<WslRootCache> root)
      : executor_(std::move(executor)), root_(std::move(root)) {}

  boost::asio::awaitable<void> play_sound(std::filesystem::path file) override {
    auto op = utils::run_blocking([&] { return windows_path(file); });
    const std::string where = co_await std::move(op);
    start({"powershell.exe", "-c", "(New-Object Media.SoundPlayer \"" + where + "\").PlaySync()"});
  }

  boost::asio::awaitable<void> show(std::string title, std::string message) override {
    auto op = utils::run_blocking([&]() -> std::expected<std::string, std::string> {
      auto script = cached_toast_script_path();
      if (!script) return std::unexpected(script.error());
      return windows_path(*script);
    });
    auto script = co_await std::move(op);
    if (!script) {
      spdlog::error("Failed to get PowerShell script: {}", script.error());
      co_return;
    }
    // Each text is one argument of its own, whatever quotes it holds.
    start({"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", *script, "-Title", std::move(title),
           "-Message", std::move(message)});
  }

 private:
  // The Windows form, or the Linux text when there is none.
  std::string windows_path(const std::filesystem::path& p) {
    return wsl_to_windows_path(*root_, p).value_or(utils::utf8_lossy(p.native()));
  }
  // Neither its output nor a failure to start matters.
  void start(std::vector<std::string> argv) {
    (void)utils::spawn_detached(utils::SpawnOptions{.argv = std::move(argv),
                                                    .stdout_mode = utils::StdioMode::null,
                                                    .stderr_mode = utils::StdioMode::null},
                                executor_);
  }

  utils::Executor executor_;
  std::shared_ptr<WslRootCache> root_;
};

}  // namespace

std::unique_ptr<DesktopPlatform> wsl_desktop(utils::Executor executor, std::shared_ptr<WslRootCache> root) {
  return std::make_unique<WslDesktop>(std::move(executor), std::move(root));
}

}  // namespace zq::services::notification
