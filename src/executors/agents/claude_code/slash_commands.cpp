/*
 * Finds a workspace's slash commands by starting Claude Code as a short-lived child, writing one
 * request to its standard input and reading its standard output until the matching answer, the end
 * of output or the time limit. discover_slash_commands asks the cache first, then probes, kills
 * the child's process group, fills in descriptions from command files and stores the list. A
 * failure on the way returns before the store, so a later call probes again.
 * ClaudeSlashCommandStream wraps this into patches for a reader. The cache and the probe limit are
 * shared by the whole process.
 */
#include "executors/agents/claude_code/slash_commands.h"

#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <set>

#include "executors/agents/claude_code/base_command.h"
#include "executors/agents/claude_code/claude_json.h"
#include "executors/child_start.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/logs/patch.h"
#include "executors/slash_command.h"
#include "executors/slash_command_cache.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::executors::agents::claude_code {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kProbeLimit{120'000};
// Held as a plain millisecond count, since an atomic integer can be read and set from several
// threads without a lock.
std::atomic<std::chrono::milliseconds::rep> probe_limit_ms{kProbeLimit.count()};

// The commands of the answer to `request_id`, or its error; nothing for any
// other line.
std::optional<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> answer_commands(
    std::string_view line, const std::string& request_id) {
  // Text that does not parse is treated like a line of another kind, so stray output does not end
  // the reading.
  auto parsed = utils::json::from_json<ClaudeJson>(utils::trim_whitespace(line));
  if (!parsed) return std::nullopt;
  const auto* answer = std::get_if<ClaudeJson::ControlResponse>(&*parsed);
  if (!answer) return std::nullopt;
  if (const auto* error = std::get_if<ControlResponseType::Error>(&answer->response)) {
    // The id is compared for errors as well as for successes, so a reply to somebody else's
    // request neither fails nor ends the probe.
    if (error->request_id != request_id) return std::nullopt;
    return std::unexpected(ExecutorError::io("Claude Code did not list its commands: " + error->error.value_or("")));
  }
  const auto& success = std::get<ControlResponseType::Success>(answer->response);
  if (success.request_id != request_id) return std::nullopt;
  std::vector<SlashCommandDescription> commands;
  // This is already the awaited answer, so a missing response, or a "commands" that is absent or
  // no array, gives an empty list. Returning nullopt here would make the reader wait for another
  // answer until the limit.
  if (!success.response) return commands;
  const auto& response = success.response->get();
  const auto listed = response.is_object() ? response.find("commands") : response.end();
  if (!response.is_object() || listed == response.end() || !listed->is_array()) return commands;
  for (const auto& command : *listed) {
    // A malformed entry is skipped alone and the others still count. An empty name passes here and
    // is dropped later, in discover_slash_commands.
    if (!command.is_object()) continue;
    const auto name = command.find("name");
    if (name == command.end() || !name->is_string()) continue;
    SlashCommandDescription described{name->get<std::string>(), std::nullopt};
    // A blank text such as "  " counts as no description, which lets a command file supply one. A
    // text that is not blank is kept untrimmed.
    if (const auto text = command.find("description"); text != command.end() && text->is_string())
      if (!utils::trim_whitespace(text->get_ref<const std::string&>()).empty())
        described.description = text->get<std::string>();
    commands.push_back(std::move(described));
  }
  return commands;
}

// Gathers chunks and cuts them into lines, because one read may end inside a line or bring
// several. After "ab\ncd" the line "ab" is examined and "cd" stays in the buffer for the next
// read. `out` is held by reference and must outlive the coroutine.
boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> read_probe_output(
    boost::asio::posix::stream_descriptor& out, std::string request_id) {
  std::string buffer;
  char chunk[8192];
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await out.async_read_some(boost::asio::buffer(chunk), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec == boost::asio::error::eof || (!ec && n == 0)) break;
    if (ec) co_return std::unexpected(ExecutorError::io(std::error_code(ec.value(), std::system_category())));
    buffer.append(chunk, n);
    std::size_t start = 0;
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
      if (auto found = answer_commands(std::string_view(buffer).substr(start, end - start), request_id))
        co_return std::move(*found);
      start = end + 1;
    }
    // The examined lines go in one step after the scan, so the offsets used by the inner loop stay
    // valid while it runs.
    buffer.erase(0, start);
  }
  // The last line may lack its newline, so the remainder is tried too. Without an answer the
  // result is an empty list and no error, which the caller then caches like any other.
  if (auto found = answer_commands(buffer, request_id)) co_return std::move(*found);
  co_return std::vector<SlashCommandDescription>{};
}

// redirect_error puts the wait's error into `ec`, so a wait cancelled by the race ends normally
// instead of throwing.
boost::asio::awaitable<void> probe_deadline(std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

// The operator takes the first side that ends without an exception and cancels the other. A read
// error is returned as a value, so it wins the race at once and does not wait for the deadline.
// Index 0 holds the reading's outcome; index 1 means the limit passed first.
boost::asio::awaitable<std::variant<std::expected<std::vector<SlashCommandDescription>, ExecutorError>, std::monostate>>
probe_race(boost::asio::posix::stream_descriptor& out, std::string request_id, std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto race = read_probe_output(out, std::move(request_id)) || probe_deadline(limit);
  co_return co_await std::move(race);
}

// The probe's command: the run's base command with the probe's own
// parameters, then the profile's overrides. It waits for input on standard
// input and answers the "initialize" request before any prompt, so no model
// is asked anything.
std::expected<CommandParts, ExecutorError> probe_command(const ClaudeCode& config) {
  auto builder = apply_overrides(CommandBuilder(std::string(base_command(config)))
                                     .params({"-p", "--verbose", "--output-format=stream-json",
                                              "--input-format=stream-json"}),
                                 config.cmd);
  if (!builder) return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  return std::move(*parts);
}

// The probe's process group, killed whatever the reading gave, and also
// when the discovery is abandoned half-way.
struct ClaudeProbeChild {
  utils::Child child;
  // Set once the child has been waited for. After that the system may give its id to another
  // process, so the destructor must no longer signal the group.
  bool reaped = false;

  // Covers a coroutine destroyed before kill_probe finished. The negative id addresses the whole
  // group, so processes the probe started in it are hit as well.
  ~ClaudeProbeChild() {
    if (!reaped)
      if (const auto group = child.process_group()) ::kill(-*group, SIGKILL);
  }
};

// The signal has to come before the wait: the probe's standard input is still open, so it might
// never end by itself and the wait would block. `reaped` is set only after the wait is back.
// `probe` is used by reference from the blocking job and must live until then.
boost::asio::awaitable<void> kill_probe(ClaudeProbeChild& probe) {
  if (const auto group = probe.child.process_group()) ::kill(-*group, SIGKILL);
  auto op = utils::run_blocking([&probe] { probe.child.wait(); });
  co_await std::move(op);
  probe.reaped = true;
}

// symlink_status looks at the entry itself, so a link to a regular file is refused, and so is an
// entry whose status cannot be read.
bool is_plain_command_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

// The description of one command file, when it has one.
std::optional<std::string> file_description(const fs::path& path) {
  // The description ends up in a JSON patch, and JSON text has to be UTF-8, so other bytes are
  // turned away here.
  auto text = utils::read_file(path);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  return parse_description_front_matter(*text);
}

// A later file of the same name replaces the entry, even with an empty description. A file without
// any description returns early and leaves the earlier entry standing.
void add_description(CommandDescriptions& map, const std::string& name, const fs::path& file) {
  auto description = file_description(file);
  if (!description) return;
  map.insert_or_assign(name, std::move(*description));
}

// Regular files directly in `dir`, without following links; unreadable
// entries are passed over.
template <class F>
void each_file_in(const fs::path& dir, F&& f) {
  // The error_code overloads keep a missing or unreadable directory from throwing. An error on
  // opening or advancing ends the loop, and the entries handled before it stand.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_plain_command_file(*it)) f(it->path());
}

class ClaudeSlashCommandStream final : public utils::Stream<logs::JsonPatch> {
 public:
  ClaudeSlashCommandStream(ClaudeCode config, fs::path workdir)
      : config_(std::move(config)), workdir_(std::move(workdir)) {}

  // The step is advanced before its work begins, so one stream starts the discovery once. Calls
  // after the second patch give nullopt, the end of the stream.
  boost::asio::awaitable<std::optional<logs::JsonPatch>> next() override {
    // Only what the program lists: Zelqo carries none of its commands out itself.
    switch (step_++) {
      case 0: co_return logs::slash_commands({}, true, std::nullopt);
      case 1: {
        auto op = config_.discover_available_slash_commands(workdir_);
        auto discovered = co_await std::move(op);
        if (!discovered) {
          const auto error = discovered.error().to_string();
          spdlog::warn("Failed to discover Claude Code slash commands: {}", error);
          // A failure is a patch too, with discovering set to false, so the reader learns that the
          // search is over and why.
          co_return logs::slash_commands({}, false, error);
        }
        co_return logs::slash_commands(reorder_slash_commands(std::move(*discovered)), false, std::nullopt);
      }
      default: co_return std::nullopt;
    }
  }

 private:
  ClaudeCode config_;
  fs::path workdir_;
  int step_ = 0;
};

// The parameters are taken by value because the coroutine suspends many times, and references to a
// caller's objects could dangle by then.
boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> discover_slash_commands(
    ClaudeCode config, fs::path workdir) {
  // The key holds the workspace and the agent but not the config, so a changed config in the same
  // workspace gets the old list until the entry expires.
  const SlashCommandCacheKey key(workdir, BaseCodingAgent::CLAUDE_CODE);
  if (auto cached = SlashCommandCache::instance().get(key)) co_return *cached;

  auto parts = probe_command(config);
  if (!parts) co_return std::unexpected(std::move(parts.error()));
  auto resolving = CommandParts::resolve(std::move(*parts));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  auto command = child_start_options(*resolved, workdir);
  // Nothing here reads the probe's error output; a pipe for it could fill up and stall the
  // program.
  command.stderr_mode = utils::StdioMode::null;
  ExecutionEnv(RepoContext{}, false, "", "").with_profile(config.cmd).apply_to_command(command);
  // This comes after the profile's environment has been applied, as an earlier removal could be
  // undone by it.
  if (config.disable_api_key.value_or(false)) command.remove_env("ANTHROPIC_API_KEY");
  auto started = utils::spawn(command);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  // From here on the probe needs killing: the returns before the reading call kill_probe
  // themselves, and the destructor covers an abandoned coroutine.
  ClaudeProbeChild probe{std::move(*started)};
  const int fd = probe.child.take_stdout();
  if (fd < 0) {
    auto kill = kill_probe(probe);
    co_await std::move(kill);
    co_return std::unexpected(ExecutorError::io("Claude Code missing stdout"));
  }
  // One short line into an empty pipe: it does not block. Standard input
  // stays open until the probe is killed, so the program waits meanwhile.
  const auto request = SDKControlRequest::make(SDKControlRequestType::Initialize{});
  if (auto asked = utils::write_all(probe.child.stdin_fd(), utils::json::to_json(request) + "\n"); !asked) {
    auto kill = kill_probe(probe);
    co_await std::move(kill);
    co_return std::unexpected(ExecutorError::io(asked.error()));
  }
  // The descriptor passes to read_probe_commands, which closes it, so it is not touched again
  // here.
  auto reading = read_probe_commands(fd, request.request_id, slash_command_probe_limit());
  auto probed = co_await std::move(reading);
  // The kill comes before the outcome is looked at, so an answer, a timeout and a read error all
  // leave no probe running.
  auto kill = kill_probe(probe);
  co_await std::move(kill);
  if (!probed) co_return std::unexpected(std::move(probed.error()));

  // An exception from the scan becomes an error value inside the job, so it reaches the caller as
  // an I/O error and not as a throw.
  auto scanning = utils::run_blocking([&]() -> std::expected<CommandDescriptions, std::string> {
    try {
      return discover_custom_command_descriptions(workdir);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  });
  auto descriptions = co_await std::move(scanning);
  if (!descriptions) co_return std::unexpected(ExecutorError::io(std::move(descriptions.error())));

  // The first entry of a name wins and empty names are dropped: the names deploy, fmt, deploy give
  // deploy, fmt.
  std::set<std::string> taken;
  std::vector<SlashCommandDescription> commands;
  for (auto& command : *probed) {
    if (command.name.empty() || !taken.insert(command.name).second) continue;
    // Files only fill gaps. A description from the program is kept, and a name known only from a
    // file does not join the list.
    if (!command.description)
      if (const auto described = descriptions->find(command.name); described != descriptions->end())
        command.description = described->second;
    commands.push_back(std::move(command));
  }
  // An empty list is stored as well, so a probe that listed nothing is not repeated until the
  // entry expires.
  SlashCommandCache::instance().put(key, commands);
  co_return commands;
}

boost::asio::awaitable<std::expected<utils::BoxedStream<logs::JsonPatch>, ExecutorError>> claude_slash_command_stream(
    ClaudeCode config, fs::path workdir) {
  co_return std::make_unique<ClaudeSlashCommandStream>(std::move(config), std::move(workdir));
}

}  // namespace

std::chrono::milliseconds slash_command_probe_limit() { return std::chrono::milliseconds(probe_limit_ms.load()); }

void set_slash_command_probe_limit(std::chrono::milliseconds limit) { probe_limit_ms.store(limit.count()); }

boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> read_probe_commands(
    int fd, std::string request_id, std::chrono::milliseconds limit) {
  // The race cancels its loser from the winner's completion; on a strand that
  // never runs beside the loser's own completion on a multi-threaded runtime.
  const auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  // The stream descriptor owns `fd` and closes it with this frame, also after a timeout. It is
  // declared before the race, which uses it by reference.
  boost::asio::posix::stream_descriptor out(strand, fd);
  auto race = boost::asio::co_spawn(strand, probe_race(out, std::move(request_id), limit), boost::asio::use_awaitable);
  auto outcome = co_await std::move(race);
  if (outcome.index() == 1)
    co_return std::unexpected(ExecutorError::io("Timed out discovering Claude Code slash commands"));
  co_return std::move(std::get<0>(outcome));
}

CommandDescriptions discover_custom_command_descriptions(const fs::path& workdir) {
  CommandDescriptions map;
  scan_command_directory(map, workdir / ".claude");
  // The home directory must be scanned second, since later entries replace earlier ones; swapping
  // the two calls would let the workspace win.
  if (const auto home = utils::home_dir()) scan_command_directory(map, *home / ".claude");
  return map;
}

void scan_command_directory(CommandDescriptions& map, const fs::path& base) {
  std::error_code ec;
  if (const auto commands = base / "commands"; fs::exists(commands, ec))
    each_file_in(commands, [&](const fs::path& file) {
      // Only files directly in the directory count, so commands/deploy.md gives "deploy" while
      // commands/sub/nested.md is not reached.
      if (file.extension() != ".md") return;
      const auto stem = file.stem().string();
      if (utils::is_valid_utf8(stem)) add_description(map, stem, file);
    });
  if (const auto skills = base / "skills"; fs::exists(skills, ec))
    for (fs::directory_iterator it(skills, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code, because `ec` steers the loop: an entry whose type cannot be read is
      // skipped and must not end the scan. A linked directory is skipped too, its type being that
      // of the link.
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
      const auto name = it->path().filename().string();
      if (!utils::is_valid_utf8(name)) continue;
      each_file_in(it->path(), [&](const fs::path& file) {
        if (file.filename() == "SKILL.md") add_description(map, name, file);
      });
    }
}

std::optional<std::string> parse_description_front_matter(std::string_view text) {
  if (text.size() <= 2 || !text.starts_with("---")) return std::nullopt;
  // The closing marker may stand anywhere, not just at the start of a line. In
  // "---\ndescription:x---" it is found at 17, so the front matter is the 14 characters from
  // position 3 and the value is "x".
  const auto close = text.find("---", 3);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view front = text.substr(3, close - 3);
  static constexpr std::string_view kKey = "description:";
  for (;;) {
    // Without a further newline `end` is npos and substr takes the whole rest, so the last line is
    // still examined before the loop breaks.
    const auto end = front.find('\n');
    auto line = front.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = utils::trim_whitespace(line);
    // The match is case-sensitive and the first such line wins. A key without a value gives an
    // empty string, which is a found description and not nullopt.
    if (line.size() >= kKey.size() && line.starts_with(kKey))
      return std::string(utils::trim_whitespace(line.substr(kKey.size())));
    if (end == std::string_view::npos) break;
    front.remove_prefix(end + 1);
  }
  return std::nullopt;
}

boost::asio::awaitable<std::expected<utils::BoxedStream<logs::JsonPatch>, ExecutorError>>
ClaudeCode::available_slash_commands(fs::path workdir) const {
  // The config is copied into the coroutine, so the stream does not depend on this object staying
  // alive.
  return claude_slash_command_stream(*this, std::move(workdir));
}

boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>>
ClaudeCode::discover_available_slash_commands(fs::path workdir) const {
  return discover_slash_commands(*this, std::move(workdir));
}

}  // namespace zq::executors::agents::claude_code
