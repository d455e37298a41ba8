#include "services/live/pty/pty_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/process/process.h"
#include "utils/process/shell.h"
#include "utils/text/text.h"

namespace zq::services::pty {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = 4096;
// Chunks waiting for the receiver; when they are all taken the reader stops
// reading, so a slow client holds the shell back instead of filling memory.
constexpr std::size_t kQueuedChunks = 64;
// How long a hung-up shell has to end before its group is killed.
constexpr std::chrono::seconds kHangupGrace{2};
constexpr std::string_view kZshPromptLine = " PROMPT='$ '; RPROMPT=''\n";

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errno_text() { return std::strerror(errno); }

std::expected<void, std::string> set_size(int master, std::uint16_t cols, std::uint16_t rows) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) return std::unexpected(errno_text());
  return {};
}

struct Terminal {
  OwnedFd master;
  std::string slave_path;
};

// A new terminal of that size. Only the master is opened here, close-on-exec,
// so no other child inherits it; the shell opens the slave by its path.
std::expected<Terminal, std::string> open_terminal(std::uint16_t cols, std::uint16_t rows) {
  OwnedFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return std::unexpected(errno_text());
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return std::unexpected(errno_text());
  std::array<char, 128> name{};
  if (int rc = ::ptsname_r(master.get(), name.data(), name.size()); rc != 0) return std::unexpected(std::strerror(rc));
  if (auto sized = set_size(master.get(), cols, rows); !sized) return std::unexpected(sized.error());
  return Terminal{std::move(master), name.data()};
}

// The shell's arguments after its path, and the settings that give it a
// plain "$ " prompt (zsh gets its prompt typed in once it runs).
void add_shell_settings(utils::SpawnOptions& options, const std::string& shell_name) {
  if (shell_name == "cmd.exe") return;
  if (shell_name == "pwsh.exe" || shell_name == "powershell.exe") {
    options.argv.push_back("-NoLogo");
    return;
  }
  options.env_set.emplace_back("ZELQO_TERMINAL", "1");
  if (shell_name == "bash") options.env_set.emplace_back("PROMPT_COMMAND", "PS1='$ '; unset PROMPT_COMMAND");
  else if (shell_name != "zsh") options.env_set.emplace_back("PS1", "$ ");
}

std::string shell_name_of(const fs::path& shell) {
  const std::string name = shell.filename().native();
  return utils::is_valid_utf8(name) ? name : std::string();
}

// Ends the shell's process group unless the shell already ended, and reaps
// the shell. `hung_up` says whether SIGHUP was sent already.
void end_shell(utils::Child& shell, bool hung_up) {
  const auto group = shell.process_group();
  auto wait_for_exit = [&](Clock::time_point deadline) {
    while (!shell.try_wait()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  if (wait_for_exit(Clock::now() + (hung_up ? kHangupGrace : std::chrono::milliseconds(100)))) return;
  if (!hung_up && group) {
    ::kill(-*group, SIGHUP);
    if (wait_for_exit(Clock::now() + kHangupGrace)) return;
  }
  if (group) ::kill(-*group, SIGKILL);
  shell.wait();
}

// The reader thread: forwards the terminal's output until it ends, the
// receiver is gone, or the session is closed (its end of `closed` shut, and
// `stop` requested for a reader waiting on a full channel) and the hung-up
// shell's output ended or its grace passed; then reaps the shell.
void read_output(OwnedFd reader, OwnedFd closed, std::stop_token stop, utils::BoundedSender<std::string> out,
                 utils::Child shell) {
  std::array<char, kChunkBytes> buffer;
  std::optional<Clock::time_point> hung_up_at;
  for (;;) {
    std::array<pollfd, 2> fds{{{reader.get(), POLLIN, 0}, {closed.get(), POLLIN, 0}}};
    int timeout = -1;
    if (hung_up_at) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*hung_up_at + kHangupGrace - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(fds.data(), hung_up_at ? 1 : 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the grace after the hang-up passed, or poll failed
    if (!hung_up_at && fds[1].revents != 0) {
      if (auto group = shell.process_group()) ::kill(-*group, SIGHUP);
      hung_up_at = Clock::now();
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every holder of the shell's side closed it
    if (!out.send_blocking(std::string(buffer.data(), static_cast<std::size_t>(n)), stop)) break;
  }
  { auto done = std::move(out); }  // the receiver sees the end now, not after the reaping
  end_shell(shell, hung_up_at.has_value());
}

// Requests the stop when dropped.
class StopOnDrop {
 public:
  StopOnDrop() = default;
  StopOnDrop(StopOnDrop&&) noexcept = default;
  StopOnDrop& operator=(StopOnDrop&& o) noexcept {
    source_.request_stop();
    source_ = std::move(o.source_);
    return *this;
  }
  ~StopOnDrop() { source_.request_stop(); }
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
};

struct Started {
  OwnedFd master;
  // Dropping them tells the reader thread that the session was closed.
  OwnedFd closed;
  StopOnDrop stop;
};

std::expected<Started, std::string> start_shell(const fs::path& working_dir, std::uint16_t cols,
                                                std::uint16_t rows, utils::BoundedSender<std::string> out) {
  auto terminal = open_terminal(cols, rows);
  if (!terminal) return std::unexpected(terminal.error());

  const fs::path shell = utils::UnixShell::current_shell().path;
  const std::string shell_name = shell_name_of(shell);
  utils::SpawnOptions options;
  options.argv = {shell.string()};
  options.cwd = working_dir;
  options.terminal = terminal->slave_path;
  add_shell_settings(options, shell_name);
  options.env_set.emplace_back("TERM", "xterm-256color");
  options.env_set.emplace_back("COLORTERM", "truecolor");
  auto child = utils::spawn(options);
  if (!child) return std::unexpected(child.error().message());

  if (shell_name == "zsh") {
    (void)utils::write_all(terminal->master.get(), kZshPromptLine);
    (void)utils::write_all(terminal->master.get(), "\f");
  }

  OwnedFd reader(::fcntl(terminal->master.get(), F_DUPFD_CLOEXEC, 0));
  std::array<int, 2> pipe_fds{};
  const bool piped = ::pipe2(pipe_fds.data(), O_CLOEXEC) == 0;
  OwnedFd closed_read(piped ? pipe_fds[0] : -1), closed_write(piped ? pipe_fds[1] : -1);
  if (!reader || !piped) {
    const std::string failure = errno_text();
    end_shell(*child, false);
    return std::unexpected(failure);
  }
  StopOnDrop stop;
  std::thread(read_output, std::move(reader), std::move(closed_read), stop.token(), std::move(out), std::move(*child))
      .detach();
  return Started{std::move(terminal->master), std::move(closed_write), std::move(stop)};
}

}  // namespace

struct PtyService::Sessions {
  std::mutex mutex;
  std::map<utils::Uuid, Started> sessions;  // guarded by mutex
};

std::string PtyError::to_string() const {
  switch (kind) {
    case Kind::CreateFailed: return "Failed to create PTY: " + message;
    case Kind::SessionNotFound: return "Session not found: " + session_id.to_string();
    case Kind::WriteFailed: return "Failed to write to PTY: " + message;
    case Kind::ResizeFailed: return "Failed to resize PTY: " + message;
  }
  return message;
}

PtyService::PtyService() : sessions_(std::make_shared<Sessions>()) {}

boost::asio::awaitable<PtyResult<PtySessionStart>> PtyService::create_session(fs::path working_dir,
                                                                              std::uint16_t cols,
                                                                              std::uint16_t rows) const {
  const auto id = utils::Uuid::new_v4();
  auto channel = utils::bounded_channel<std::string>(kQueuedChunks);
  auto setup = utils::run_blocking([&] { return start_shell(working_dir, cols, rows, std::move(channel.first)); });
  std::expected<Started, std::string> started = std::unexpected(std::string("background task failed"));
  try {
    started = co_await std::move(setup);
  } catch (const std::exception& e) {
    started = std::unexpected(std::string(e.what()));
  }
  if (!started) co_return std::unexpected(PtyError::create_failed(started.error()));
  {
    std::lock_guard lock(sessions_->mutex);
    sessions_->sessions.emplace(id, std::move(*started));
  }
  co_return PtySessionStart{id, std::move(channel.second)};
}

PtyResult<void> PtyService::write(const utils::Uuid& session_id, std::string_view bytes) const {
  std::lock_guard lock(sessions_->mutex);
  const auto it = sessions_->sessions.find(session_id);
  if (it == sessions_->sessions.end()) return std::unexpected(PtyError::session_not_found(session_id));
  if (auto written = utils::write_all(it->second.master.get(), bytes); !written)
    return std::unexpected(PtyError::write_failed(written.error().message()));
  return {};
}

PtyResult<void> PtyService::resize(const utils::Uuid& session_id, std::uint16_t cols, std::uint16_t rows) const {
  std::lock_guard lock(sessions_->mutex);
  const auto it = sessions_->sessions.find(session_id);
  if (it == sessions_->sessions.end()) return std::unexpected(PtyError::session_not_found(session_id));
  if (auto sized = set_size(it->second.master.get(), cols, rows); !sized)
    return std::unexpected(PtyError::resize_failed(sized.error()));
  return {};
}

void PtyService::close_session(const utils::Uuid& session_id) const {
  std::lock_guard lock(sessions_->mutex);
  sessions_->sessions.erase(session_id);
}

}  // namespace zq::services::pty
