// Child processes: started with posix_spawn from an explicit environment
// array (the locked snapshot of ours), by default as leaders of their own
// process group, and stopped group-wide. A Child is owned by one thread at a
// time; the free functions are safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zq::utils {

enum class StdioMode { null, pipe, inherit };

struct SpawnOptions {
  std::vector<std::string> argv{};  // argv[0] without "/" is searched on the child's PATH
  std::optional<std::filesystem::path> cwd{};
  std::vector<std::pair<std::string, std::string>> env_set{};
  std::vector<std::string> env_unset{};
  bool clear_env = false;
  // Code that is not the user's own (plugins): every inherited variable
  // named like a credential is dropped too (env::is_credential_name); what
  // env_set gives on purpose stays.
  bool drop_credentials = false;
  StdioMode stdin_mode = StdioMode::null;
  StdioMode stdout_mode = StdioMode::pipe;
  StdioMode stderr_mode = StdioMode::pipe;
  bool new_process_group = true;
  // A terminal's device path: the child starts a session of its own with that
  // terminal as its controlling terminal and as all three standard streams
  // (the stdio modes and new_process_group are then not used).
  std::optional<std::filesystem::path> terminal{};
  // For a child whose output comes fast and long (an agent): its output
  // pipes hold this many bytes where the system allows, so it writes on while
  // its output is stored. Pipe room counts against the user's pipe budget,
  // shared with their other programs: other children keep the default.
  std::optional<int> output_pipe_bytes{};

  // Takes `name` out of the child's environment after env_set was filled:
  // drops its env_set entries too, since env_unset acts on the inherited
  // variables only.
  void remove_env(const std::string& name);
};

struct ExitStatus {
  std::optional<int> code;    // set when the process exited normally
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
};

class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Closes the pipes still owned; a process still running is neither killed nor waited for.
  ~Child();

  // Absent once the process has been reaped.
  std::optional<pid_t> pid() const;
  // The group recorded at start when the child leads its own group; it stays
  // known after the leader is reaped so that the rest of the group can be stopped.
  std::optional<pid_t> process_group() const { return pgid_; }

  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  // Hand the descriptor to the caller, who must close it; -1 when not piped.
  int take_stdin() { return std::exchange(stdin_fd_, -1); }
  int take_stdout() { return std::exchange(stdout_fd_, -1); }
  int take_stderr() { return std::exchange(stderr_fd_, -1); }
  // Makes `fd` the descriptor read as the child's standard output (an
  // executor's own pipe), closing the one held before; the Child owns it.
  void replace_stdout(int fd);

  // Reaps the process when it has exited; never blocks. A process reaped
  // behind our back (SIGCHLD ignored) reads as exited with unknown status.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();

 private:
  friend std::expected<Child, std::error_code> spawn(const SpawnOptions&);
  Child() = default;
  void close_fds();

  pid_t pid_ = -1;
  std::optional<pid_t> pgid_;
  std::optional<ExitStatus> status_;  // set once reaped
  int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
};

std::expected<Child, std::error_code> spawn(const SpawnOptions& options);

// Starts a program nobody waits for (an editor, a sound player) and reaps it
// when it exits, through a wait on `executor` that holds no thread meanwhile.
// Only a refused start is reported.
std::expected<void, std::error_code> spawn_detached(const SpawnOptions& options,
                                                    const boost::asio::any_io_executor& executor);

// The command search of a POSIX shell: a name holding "/" is checked as a path,
// otherwise the first regular executable file of that name in the ":"-separated
// directories (an empty entry meaning the working directory).
std::optional<std::filesystem::path> find_executable(std::string_view name,
                                                     std::string_view path_list);

struct CommandOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs to completion, feeding `input` to standard input and collecting both
// output pipes (always piped here) without deadlock. On time-out the whole
// process group is killed and what was read so far is returned.
std::expected<CommandOutput, std::error_code> run_capture(
    const SpawnOptions& options, std::string_view input = {},
    std::optional<std::chrono::milliseconds> timeout = {});

// Whether a process of the group still runs; a member that died counts as gone
// even when nobody reaps it (a container's init may not).
bool process_group_alive(pid_t pgid);

// One write(2) that reports a reader that went away as EPIPE instead of
// raising SIGPIPE in this process.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size);

// The waits of kill_process_group; tests shorten them.
struct KillTiming {
  std::chrono::milliseconds grace{2000};       // after each signal of the ladder
  std::chrono::milliseconds final_wait{5000};  // for the group after the final kill
};

// Stops the child's process group: SIGINT, SIGTERM, SIGKILL with 2 s of grace
// after each until the leader exits, then SIGKILL to whatever is left of the
// group and up to 5 s for it to go. Blocks the calling thread for that time;
// code on the server runtime calls it through the blocking pool.
std::expected<void, std::error_code> kill_process_group(Child& child, KillTiming timing = {});

}  // namespace zq::utils
