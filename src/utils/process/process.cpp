/*
 * Starts child processes, exchanges data with them over pipes and stops them together with their
 * descendants in the same group. The spawn function builds the environment, finds the program,
 * wires the standard streams and hands the parent's pipe ends to a Child, which from then on
 * tracks the process id, group and exit status. The capture function builds on it with a poll
 * loop, and the group kill works on a Child that leads its own group. A process id is valid only
 * until it is reaped, so Child forgets it at that moment but keeps the group id for later signals.
 */
#include "utils/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "utils/fs/fd_io.h"
#include "utils/process/env.h"
#include "utils/process/process_identity.h"
#include "utils/process/signal_name.h"

namespace zq::utils {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Resetting to -1 makes a second call harmless; closing the old number again could hit a
// descriptor that another thread has just been given.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Exit code 3 gives code = 3 and no signal; death by SIGKILL gives signal = 9 and no code.
ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  return s;
}

std::string_view env_key(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The first match wins. For "PATH=/bin" and key "PATH" the value starts at index 5, just after the
// "=".
std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view key) {
  for (const auto& e : env)
    if (env_key(e) == key) return e.substr(key.size() + 1);
  return std::nullopt;
}

// Removal runs before env_set is applied, so a value set on purpose survives even if its name is
// unset, secret or credential-like. Of two env_set entries with the same name, the later one
// stays.
std::vector<std::string> child_environment(const SpawnOptions& o) {
  std::vector<std::string> env;
  if (!o.clear_env) env = env::snapshot();
  std::erase_if(env, [&](const std::string& e) {
    const auto key = env_key(e);
    return std::ranges::find(o.env_unset, key) != o.env_unset.end() ||
           std::ranges::find(env::kBackendSecrets, key) != env::kBackendSecrets.end() ||
           (o.drop_credentials && env::is_credential_name(key));
  });
  for (const auto& [key, value] : o.env_set) {
    std::erase_if(env, [&](const std::string& e) { return env_key(e) == key; });
    env.push_back(key + "=" + value);
  }
  return env;
}

// Owns the descriptors of one pipe until they are handed on.
struct Pipe {
  int read = -1, write = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of children that other threads start meanwhile; a stray
    // copy of a write end would hold back end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Frees both spawn structures on every way out of the caller, early error returns included.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Wires one standard stream of the child; for a pipe, `parent_end` says which
// side the parent keeps (the other is dup'ed onto `target` in the child).
int wire_stdio(SpawnResources& r, StdioMode mode, int target, Pipe& pipe, bool child_reads,
               std::optional<int> pipe_bytes = std::nullopt) {
  // Results are error numbers with 0 for success, like those of the posix_spawn functions, so the
  // caller can chain the calls.
  switch (mode) {
    case StdioMode::inherit:
      return 0;
    case StdioMode::null:
      return posix_spawn_file_actions_addopen(&r.actions, target, "/dev/null",
                                              child_reads ? O_RDONLY : O_WRONLY, 0);
    case StdioMode::pipe:
      if (!pipe.open()) return errno;
      // A refusal keeps the default size.
      if (pipe_bytes) ::fcntl(pipe.read, F_SETPIPE_SZ, *pipe_bytes);
      // The duplicate on `target` does not carry close-on-exec, so it survives into the program
      // while the original pipe ends close.
      return posix_spawn_file_actions_adddup2(&r.actions, child_reads ? pipe.read : pipe.write,
                                              target);
  }
  return EINVAL;
}

// Reaps the leader and waits for the other members of its group, up to `limit`.
bool wait_for_group(Child& child, pid_t pgid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // No pid means already reaped. The group is looked at only after that, which spares a walk
    // over /proc while the leader still runs.
    const bool leader_done = !child.pid() || child.try_wait().has_value();
    if (leader_done && !process_group_alive(pgid)) return true;
    // Tested after the checks, so even a zero limit gets one look at the group.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Signals the child's group when it leads one, else the child alone.
bool signal_child(Child& child, int signo) {
  // A negative id addresses the whole group, and this still works after the leader was reaped,
  // when pid() is empty.
  if (auto pgid = child.process_group()) return ::kill(-*pgid, signo) == 0;
  if (auto pid = child.pid()) return ::kill(*pid, signo) == 0;
  return false;
}

}  // namespace

// Signal 0 only probes. ESRCH settles that the group is gone; a refusal such as EPERM still means
// that it exists. On Linux a walk over /proc then tells running members from dead ones, while
// elsewhere zombies count as alive.
bool process_group_alive(pid_t pgid) {
  // A zombie still counts as a member for kill().
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
#ifdef __linux__
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    // Skips entries such as "self" and "meminfo", on which the number conversion would throw.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may vanish between the listing and this read; it then has no stat and is passed
    // over.
    auto stat = read_proc_stat(static_cast<pid_t>(std::stol(name)));
    if (stat && stat->group == pgid && stat->state != 'Z' && stat->state != 'X') return true;
  }
  return false;
#else
  return true;
#endif
}

std::optional<std::filesystem::path> find_executable(std::string_view name,
                                                     std::string_view path_list) {
  auto is_executable_file = [](const std::filesystem::path& p) {
    // Directories usually carry execute bits too, hence the test for a regular file.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    const auto end = path_list.find(':', start);
    // For "/bin::/usr/bin" the pieces are "/bin", "" (taken as ".") and "/usr/bin". An empty list
    // is one empty piece, so the working directory is searched.
    auto dir = path_list.substr(start, end == std::string_view::npos ? end : end - start);
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // The SIGPIPE of a failed write goes to the writing thread, so blocking it in this thread is
  // enough and leaves the others alone.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    // The blocked signal is now pending and must be taken out before the old mask returns, or it
    // would be delivered then. The zero timeout avoids hanging when SIGPIPE is ignored and none
    // was queued.
    const timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // The signal calls may have changed errno, and callers tell EPIPE from EAGAIN by it.
  errno = saved;
  return n;
}

void SpawnOptions::remove_env(const std::string& name) {
  std::erase_if(env_set, [&](const auto& kv) { return kv.first == name; });
  env_unset.push_back(name);
}

// Leaves the source without process, group or descriptors, so its destructor closes nothing.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pgid_(std::exchange(o.pgid_, std::nullopt)),
      status_(std::exchange(o.status_, std::nullopt)),
      stdin_fd_(std::exchange(o.stdin_fd_, -1)),
      stdout_fd_(std::exchange(o.stdout_fd_, -1)),
      stderr_fd_(std::exchange(o.stderr_fd_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The pipes held so far would leak otherwise. The process held so far is simply let go,
    // neither killed nor reaped. The self-check above keeps an assignment to itself from closing
    // its own pipes.
    close_fds();
    pid_ = std::exchange(o.pid_, -1);
    pgid_ = std::exchange(o.pgid_, std::nullopt);
    status_ = std::exchange(o.status_, std::nullopt);
    stdin_fd_ = std::exchange(o.stdin_fd_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
  }
  return *this;
}

Child::~Child() { close_fds(); }

void Child::close_fds() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

// `fd` must differ from the descriptor held now, which is closed first.
void Child::replace_stdout(int fd) {
  close_fd(stdout_fd_);
  stdout_fd_ = fd;
}

std::optional<pid_t> Child::pid() const {
  if (pid_ < 0) return std::nullopt;
  return pid_;
}

std::optional<ExitStatus> Child::try_wait() {
  // After reaping, the stored status answers. Asking the system again could meet a new process
  // with the same id.
  if (status_ || pid_ < 0) return status_;
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return std::nullopt;
  // A failed waitpid, such as ECHILD, gives a status with neither code nor signal, for which
  // success() is false.
  status_ = r > 0 ? decode_status(raw) : ExitStatus{};
  pid_ = -1;
  return status_;
}

ExitStatus Child::wait() {
  // A moved-from Child has no process and no status, and gets an empty status instead of blocking.
  if (status_ || pid_ < 0) return status_.value_or(ExitStatus{});
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  status_ = r > 0 ? decode_status(raw) : ExitStatus{};
  pid_ = -1;
  return *status_;
}

std::expected<Child, std::error_code> spawn(const SpawnOptions& o) {
  if (o.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));

  std::vector<std::string> env = child_environment(o);
  std::string program = o.argv.front();
  if (program.find('/') == std::string::npos) {
    // The child's own PATH decides; ours is used only when the child's environment has none, for
    // example after clear_env.
    auto path_list = env_value(env, "PATH");
    if (!path_list) path_list = env::get("PATH");
    auto found = find_executable(program, path_list.value_or(""));
    if (!found) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // Only the path to execute changes; the child still sees argv[0] as the caller gave it.
    program = found->string();
  }

  SpawnResources r;
  Pipe in, out, err;
  int rc = 0;
  if (o.terminal) {
    // Opened after the new session began, so it becomes the controlling terminal.
    rc = posix_spawn_file_actions_addopen(&r.actions, STDIN_FILENO, o.terminal->c_str(), O_RDWR, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&r.actions, STDIN_FILENO, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&r.actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    rc = wire_stdio(r, o.stdin_mode, STDIN_FILENO, in, true);
    if (rc == 0) rc = wire_stdio(r, o.stdout_mode, STDOUT_FILENO, out, false, o.output_pipe_bytes);
    if (rc == 0) rc = wire_stdio(r, o.stderr_mode, STDERR_FILENO, err, false, o.output_pipe_bytes);
  }
  // File actions run in the order added and before the program is executed, so a program named
  // "./tool" is looked up in the new directory.
  if (rc == 0 && o.cwd) rc = posix_spawn_file_actions_addchdir_np(&r.actions, o.cwd->c_str());
  // Only the standard streams pass: sockets are opened without close-on-exec,
  // and a child holding a copy of a connection keeps it open after we close it.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&r.actions, STDERR_FILENO + 1);

  // Blocked and ignored signals are inherited through exec. Starting with an empty mask and
  // default actions keeps SIGINT and SIGTERM effective whatever this thread has blocked.
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (o.terminal) {
    // A new session also makes the child leader of a new group, so no separate group request is
    // needed.
    flags |= POSIX_SPAWN_SETSID;
  } else if (o.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a group numbered like the child's own pid.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&r.attr, 0);
  }
  if (rc == 0) rc = posix_spawnattr_setsigmask(&r.attr, &no_signals);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&r.attr, &all_signals);
  if (rc == 0) rc = posix_spawnattr_setflags(&r.attr, flags);
  // `rc` keeps the first failure of the chain above; the pipes opened so far close on return.
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));

  std::vector<char*> argv, envp;
  // The arrays only point into `o.argv` and `env`, which must stay unchanged until posix_spawn
  // returns.
  for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), &r.actions, &r.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));

  Child child;
  child.pid_ = pid;
  if (o.new_process_group || o.terminal) child.pgid_ = pid;
  // Only the parent's ends move out; the Pipe destructors close the child's ends here. If we kept
  // a write end of its output, reading would never reach end-of-file.
  child.stdin_fd_ = std::exchange(in.write, -1);
  child.stdout_fd_ = std::exchange(out.read, -1);
  child.stderr_fd_ = std::exchange(err.read, -1);
  return child;
}

std::expected<CommandOutput, std::error_code> run_capture(
    const SpawnOptions& options, std::string_view input,
    std::optional<std::chrono::milliseconds> timeout) {
  SpawnOptions o = options;
  o.stdout_mode = StdioMode::pipe;
  o.stderr_mode = StdioMode::pipe;
  if (!input.empty()) o.stdin_mode = StdioMode::pipe;
  auto spawned = spawn(o);
  if (!spawned) return std::unexpected(spawned.error());
  Child child = std::move(*spawned);
  // A plain time and a flag, not an optional: GCC's optimiser warned that the
  // optional's value might be read unset.
  const bool limited = timeout.has_value();
  const Clock::time_point deadline = limited ? Clock::now() + *timeout : Clock::time_point::max();

  CommandOutput result;
  int in_fd = child.take_stdin();
  int out_fd = child.take_stdout();
  int err_fd = child.take_stderr();
  // A blocking write of a large input could stall while the child itself waits for us to empty its
  // full output pipe.
  if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  // When the caller asked for a pipe but has no input, closing it at once lets the child read
  // end-of-file.
  if (in_fd >= 0 && input.empty()) close_fd(in_fd);

  auto remaining_ms = [&]() -> int {
    if (!limited) return -1;
    // Rounding up turns 0.4 ms left into 1, so 0 means that the deadline has really passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };

  std::array<char, 65536> buf;
  // Ends when all three pipes are closed, not when the child exits: a descendant that inherited an
  // output pipe keeps the loop going.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    };
    add(in_fd, POLLOUT);
    add(out_fd, POLLIN);
    add(err_fd, POLLIN);
    const int wait_ms = remaining_ms();
    if (limited && wait_ms == 0) {
      result.timed_out = true;
      break;
    }
    int ready = ::poll(fds.data(), n, wait_ms);
    if (ready < 0) {
      // The next round recomputes the time left, so interruptions do not extend the deadline.
      if (errno == EINTR) continue;
      const std::error_code ec{errno, std::system_category()};
      close_fd(in_fd);
      close_fd(out_fd);
      close_fd(err_fd);
      // Kill before waiting, since the child might otherwise run on and block the wait.
      signal_child(child, SIGKILL);
      child.wait();
      return std::unexpected(ec);
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        // Writes may be partial: of 100000 bytes, a first write of 65536 leaves 34464 for the next
        // round. A child that closes its input early only ends the feeding; its output is still
        // collected.
        ssize_t w = write_without_sigpipe(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
          close_fd(in_fd);
        continue;
      }
      std::string& sink = fd == out_fd ? result.out : result.err;
      // A hang-up also wakes poll, and the read then returns what is left in the pipe before it
      // returns 0.
      ssize_t got = ::read(fd, buf.data(), buf.size());
      if (got > 0) sink.append(buf.data(), static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR)) close_fd(fd == out_fd ? out_fd : err_fd);
    }
  }
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);

  // A child may close its outputs and run on, so the deadline applies to its exit too. Without a
  // limit the blocking wait below does.
  if (!result.timed_out && limited) {
    while (!child.try_wait()) {
      if (Clock::now() >= deadline) {
        result.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  // The group signal also reaches descendants that hold the pipes. If the leader had already
  // exited by itself, its real status is reported together with timed_out.
  if (result.timed_out) signal_child(child, SIGKILL);
  result.status = child.wait();
  return result;
}

std::expected<void, std::error_code> kill_process_group(Child& child, KillTiming timing) {
  // Reading the group of a child that shares ours would signal this process too.
  if (!child.process_group())
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // With the default timing the call can take about 11 s: three graces of 2 s and a final wait of
  // 5 s.
  constexpr std::array ladder{SIGINT, SIGTERM, SIGKILL};
  const auto grace = timing.grace;
  const auto final_wait = timing.final_wait;
  // For the log only: 2000 ms prints as "2s", 1500 ms as "1500ms".
  const std::string grace_text = grace % 1000 == std::chrono::milliseconds(0)
                                     ? fmt::format("{}s", grace.count() / 1000)
                                     : fmt::format("{}ms", grace.count());

  if (auto pid = child.pid()) {
    // Asks for the group as it is now, since the child may have moved since it was started.
    const pid_t pgid = ::getpgid(*pid);
    if (pgid < 0) return std::unexpected(last_error());
    // A child that moved itself into our group must not take us down with it.
    if (pgid == ::getpgrp()) return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
    for (int signo : ladder) {
      spdlog::info("Sending {} to process group {}", signal_name(signo), pgid);
      if (::kill(-pgid, signo) != 0)
        spdlog::warn("Failed to send signal {} to process group {}: {}", signal_name(signo), pgid,
                     std::strerror(errno));
      spdlog::info("Waiting {} for process group {} to exit", grace_text, pgid);
      // The full grace passes even if the leader exits at once; its exit is noticed only
      // afterwards.
      std::this_thread::sleep_for(grace);
      if (child.try_wait()) {
        spdlog::info("Process group {} exited after {}", pgid, signal_name(signo));
        break;
      }
    }
  }

  // Members that outlived their leader go too.
  const pid_t pgid = *child.process_group();
  // When no member is left the signal fails and the wait is skipped.
  if (signal_child(child, SIGKILL)) child.wait();
  // Running out of time is only logged, so a successful result does not prove that the group is
  // gone.
  if (!wait_for_group(child, pgid, final_wait))
    spdlog::warn("Timed out waiting for process group to exit after kill");
  return {};
}

}  // namespace zq::utils
