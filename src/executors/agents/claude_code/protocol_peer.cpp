#include "executors/agents/claude_code/protocol_peer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "executors/log_writer.h"
#include "utils/json/node.h"
#include "utils/process/pipe_lines.h"
#include "utils/text/text.h"

namespace zq::executors::agents::claude_code {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_silence_ms{300'000};
std::atomic<std::int64_t> g_silence_after_interrupt_ms{30'000};

std::int64_t peer_elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The agent's lines copied into the log, gathered while more are already
// there, so that a burst of output costs one write.
struct PeerLogBatch {
  static constexpr std::size_t kFlushBytes = 65536;
  std::string lines;

  // False, the failure logged, when the log could not be written.
  asio::awaitable<bool> flush(LogWriter& writer) {
    if (lines.empty()) co_return true;
    auto writing = writer.log_lines(std::exchange(lines, {}));
    auto written = co_await std::move(writing);
    if (!written) spdlog::error("Protocol reader loop error: {}", ExecutorError::io(written.error()).to_string());
    co_return written.has_value();
  }
};

// Only these line types change what the read task does; a line that names
// none of them (nor hides a name behind a \u escape) is copied unread.
bool peer_line_may_matter(std::string_view line) {
  if (line.find("\\u") != std::string_view::npos) return true;
  // Only the quotes are looked at, found by memchr: most of a line is text.
  for (auto at = line.find('"'); at != std::string_view::npos; at = line.find('"', at + 1)) {
    const auto rest = line.substr(at);
    if (rest.starts_with(R"("control_request")") || rest.starts_with(R"("result")") ||
        rest.starts_with(R"("approval_response")") || rest.starts_with(R"("tool_use")") ||
        rest.starts_with(R"("tool_result")"))
      return true;
  }
  return false;
}

bool peer_true_member(const nlohmann::ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Only the client writes approval outcomes into the log.
bool is_approval_response_line(const CLIMessage& message) {
  const auto* other = std::get_if<CLIMessage::Other>(&message);
  if (!other || !other->line.get().is_object()) return false;
  auto it = other->line.get().find("type");
  return it != other->line.get().end() && *it == "approval_response";
}

// The value a document of `object` would hold at `key`: its last member of
// that name.
const utils::json::Node* peer_member(const utils::json::Node& object, std::string_view key) {
  const utils::json::Node* found = nullptr;
  for (const auto& [name, value] : object.members)
    if (name == key) found = &value;
  return found;
}

bool peer_string_is(const utils::json::Node* node, std::string_view text) {
  return node && node->kind == utils::json::Node::Kind::string && node->string == text;
}

// An assistant or user line: what the read task follows of it needs no
// message read from it.
bool is_conversation_line(const utils::json::Node& line) {
  if (line.kind != utils::json::Node::Kind::object) return false;
  const auto* type = peer_member(line, "type");
  return peer_string_is(type, "assistant") || peer_string_is(type, "user");
}

// The tool calls started and not yet answered: while one runs (a long build,
// a test suite) the program may print nothing for as long as it takes.
struct PendingTools {
  std::set<std::string, std::less<>> ids;

  void follow(const utils::json::Node& line) {
    using Kind = utils::json::Node::Kind;
    if (line.kind != Kind::object) return;
    const auto* type = peer_member(line, "type");
    const auto* message = peer_member(line, "message");
    if (!type || !message || message->kind != Kind::object) return;
    const auto* content = peer_member(*message, "content");
    if (!content || content->kind != Kind::array) return;
    const bool assistant = peer_string_is(type, "assistant"), user = peer_string_is(type, "user");
    for (const auto& item : content->items) {
      if (item.kind != Kind::object) continue;
      const auto* kind = peer_member(item, "type");
      if (!kind) continue;
      if (assistant && peer_string_is(kind, "tool_use"))
        if (const auto* id = peer_member(item, "id"); id && id->kind == Kind::string) ids.insert(id->string);
      if (user && peer_string_is(kind, "tool_result"))
        if (const auto* id = peer_member(item, "tool_use_id"); id && id->kind == Kind::string) ids.erase(id->string);
    }
  }
};

struct PeerReadTask {
  ProtocolPeer peer;
  utils::PipeLines lines;
  std::shared_ptr<const ClaudeAgentClient> client;
  utils::CancellationToken cancel;
  utils::OneShotSender<ExecutorExitResult> done;
  SilenceLimits limits;
};

enum class PeerEnding { result_ok, result_error, other };

asio::awaitable<PeerEnding> peer_read_lines(PeerReadTask& task, PeerLogBatch& batch) {
  const auto started = Clock::now();
  bool interrupt_sent = false, first_line_logged = false;
  PendingTools pending;
  std::optional<Clock::time_point> waiting_since;  // since when the next line is awaited
  const auto ex = co_await asio::this_coro::executor;
  LogWriter& log = *task.client->log_writer();
  std::string raw;
  for (;;) {
    if (!interrupt_sent && task.cancel.is_cancelled()) {
      interrupt_sent = true;
      waiting_since.reset();
      spdlog::info("Cancellation received in read_loop, sending interrupt to Claude");
      auto interrupting = task.peer.interrupt();
      if (auto sent = co_await std::move(interrupting); !sent)
        spdlog::warn("Failed to send interrupt to Claude: {}", sent.error().to_string());
      continue;
    }
    auto ready = task.lines.poll(raw);
    if (!ready) {
      spdlog::error("Error reading stdout: {}", ready.error().message());
      co_return PeerEnding::other;
    }
    if (*ready == utils::PipeLines::Ready::end) co_return PeerEnding::other;
    if (*ready == utils::PipeLines::Ready::wait) {
      // Nothing more is there: what was gathered goes out before the wait.
      auto flushing = batch.flush(log);
      if (!co_await std::move(flushing)) co_return PeerEnding::other;
      const auto limit = interrupt_sent ? task.limits.silence_after_interrupt : task.limits.silence;
      if (!waiting_since) waiting_since = Clock::now();
      asio::steady_timer timer(ex, *waiting_since + limit);
      std::variant<std::expected<void, std::error_code>, std::monostate> got;
      if (!interrupt_sent && !pending.ids.empty()) {
        // A running tool's silence is not the program's: only its output or a stop ends the wait.
        waiting_since.reset();
        auto waiting = task.lines.readable() || task.cancel.cancelled();
        auto first = co_await std::move(waiting);
        if (first.index() == 1) continue;
        got = std::move(std::get<0>(first));
      } else if (interrupt_sent) {
        auto waiting = task.lines.readable() || timer.async_wait(asio::use_awaitable);
        got = co_await std::move(waiting);
      } else {
        auto waiting = task.lines.readable() || timer.async_wait(asio::use_awaitable) || task.cancel.cancelled();
        auto first = co_await std::move(waiting);
        if (first.index() == 2) continue;
        if (first.index() == 1)
          got = std::monostate{};
        else
          got = std::move(std::get<0>(first));
      }
      if (got.index() == 1) {
        const auto seconds = static_cast<double>(limit.count()) / 1000.0;
        spdlog::warn("CLI stdout inactivity timeout ({}s), treating as dead process", seconds);
        if (!interrupt_sent) {
          // The run fails for this alone: the conversation says why.
          batch.lines += fmt::format("Error: Claude Code wrote nothing for {}s while no tool was running; the run "
                                     "was ended as unresponsive\n",
                                     seconds);
        }
        co_return PeerEnding::other;
      }
      if (auto& readable = std::get<0>(got); !readable) {
        spdlog::error("Error reading stdout: {}", readable.error().message());
        co_return PeerEnding::other;
      }
      continue;
    }
    waiting_since.reset();
    // Replacement characters, as everywhere else output is read.
    if (!utils::is_valid_utf8(raw)) raw = utils::utf8_lossy(raw);
    const std::string_view line = utils::trim_whitespace(raw);
    if (line.empty()) continue;
    if (!first_line_logged) {
      first_line_logged = true;
      spdlog::info("First stdout message from CLI (elapsed_ms={}, line_preview={})", peer_elapsed_ms(started),
                   utils::truncate_to_char_boundary(line, 120));
    }

    // A conversation line is only followed for its tool calls; any other
    // line that may matter is read as a message.
    std::optional<utils::json::Node> tree;
    std::optional<CLIMessage> message;
    if (peer_line_may_matter(line))
      if (auto parsed = utils::json::parse(line)) {
        if (is_conversation_line(*parsed)) tree = std::move(*parsed);
        else if (auto read = utils::json::from_node<CLIMessage>(*parsed)) message = std::move(*read);
      }
    if (message && is_approval_response_line(*message)) {
      spdlog::warn("Ignoring an approval_response line printed by the agent");
      continue;
    }
    batch.lines.append(line);
    batch.lines += '\n';
    const bool acts = message && (std::holds_alternative<CLIMessage::ControlRequest>(*message) ||
                                  std::holds_alternative<CLIMessage::Result>(*message));
    // A request's answer and the turn's end come after the line in the log.
    if (acts || batch.lines.size() >= PeerLogBatch::kFlushBytes) {
      auto flushing = batch.flush(log);
      if (!co_await std::move(flushing)) co_return PeerEnding::other;
    }
    if (tree) pending.follow(*tree);
    if (!message) continue;
    if (auto* request = std::get_if<CLIMessage::ControlRequest>(&*message)) {
      auto handling = ProtocolPeer::handle_control_request(task.peer, *task.client, std::move(request->request_id),
                                                           std::move(request->request));
      if (co_await std::move(handling)) {
        spdlog::warn("stdin write failed, CLI may be in a bad state; exiting read_loop");
        co_return PeerEnding::other;
      }
    } else if (auto* result = std::get_if<CLIMessage::Result>(&*message)) {
      const auto& rest = result->rest.get();
      co_return peer_true_member(rest, "is_error") || peer_true_member(rest, "isError") ? PeerEnding::result_error
                                                                                     : PeerEnding::result_ok;
    }
  }
}

asio::awaitable<PeerEnding> peer_read_and_log(PeerReadTask& task) {
  PeerLogBatch batch;
  auto reading = peer_read_lines(task, batch);
  const PeerEnding ending = co_await std::move(reading);
  // Lines gathered before the output ended are still the run's log.
  auto flushing = batch.flush(*task.client->log_writer());
  if (!co_await std::move(flushing)) co_return PeerEnding::other;
  co_return ending;
}

asio::awaitable<void> run_read_task(std::shared_ptr<PeerReadTask> task) {
  auto reading = peer_read_and_log(*task);
  const PeerEnding ending = co_await std::move(reading);
  // A stop or a send-now asked for the interrupt: whatever ends the turn then
  // is the end it asked for.
  const bool ok = task->cancel.is_cancelled() || ending == PeerEnding::result_ok;
  auto done = std::move(task->done);
  task.reset();  // closes our end of the output and our share of standard input
  done.send(ok ? ExecutorExitResult::Success : ExecutorExitResult::Failure);
}

}  // namespace

// True when the answer could not be written.
static asio::awaitable<bool> peer_send_error_response(const ProtocolPeer& peer, std::string request_id,
                                                 const ExecutorError& error) {
  auto sending =
      peer.send_json(ControlResponseMessage::make(ControlResponseType::Error{std::move(request_id), error.to_string()}));
  auto sent = co_await std::move(sending);
  if (sent) co_return false;
  spdlog::error("Failed to send error response: {}", sent.error().to_string());
  co_return true;
}

void set_silence_limits(SilenceLimits limits) {
  g_silence_ms = limits.silence.count();
  g_silence_after_interrupt_ms = limits.silence_after_interrupt.count();
}

SilenceLimits silence_limits() {
  return {std::chrono::milliseconds(g_silence_ms.load()), std::chrono::milliseconds(g_silence_after_interrupt_ms.load())};
}

std::pair<ProtocolPeer, utils::OneShotReceiver<ExecutorExitResult>> ProtocolPeer::spawn(
    const utils::Executor& ex, utils::PipeWriter stdin_writer, utils::PipeReader stdout_reader,
    std::shared_ptr<const ClaudeAgentClient> client, utils::CancellationToken cancel) {
  ProtocolPeer peer(std::make_shared<Stdin>(std::move(stdin_writer)));
  auto [done, completion] = utils::make_oneshot<ExecutorExitResult>();
  auto task = std::make_shared<PeerReadTask>(PeerReadTask{peer, utils::PipeLines(std::move(stdout_reader)), std::move(client),
                                                  std::move(cancel), std::move(done), silence_limits()});
  // The loop races its pipe, a timer and the token: on a multi-threaded runtime
  // the loser's cancellation must not run beside the winner's completion.
  utils::spawn(asio::make_strand(ex), run_read_task(std::move(task)), "Claude Code read loop");
  return {std::move(peer), std::move(completion)};
}

asio::awaitable<std::expected<void, ExecutorError>> ProtocolPeer::send_line(std::string line) const {
  line += '\n';
  auto locking = stdin_->mutex.lock();
  auto guard = co_await std::move(locking);
  auto writing = stdin_->writer.write_all(std::move(line));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(ExecutorError::io(written.error()));
  co_return std::expected<void, ExecutorError>{};
}

asio::awaitable<std::expected<void, ExecutorError>> ProtocolPeer::initialize(
    std::optional<utils::json::Value> hooks) const {
  return send_json(SDKControlRequest::make(SDKControlRequestType::Initialize{std::move(hooks)}));
}

asio::awaitable<std::expected<void, ExecutorError>> ProtocolPeer::set_permission_mode(PermissionMode mode) const {
  return send_json(SDKControlRequest::make(SDKControlRequestType::SetPermissionMode{mode}));
}

asio::awaitable<std::expected<void, ExecutorError>> ProtocolPeer::interrupt() const {
  return send_json(SDKControlRequest::make(SDKControlRequestType::Interrupt{}));
}

asio::awaitable<std::expected<void, ExecutorError>> ProtocolPeer::send_user_message(std::string prompt) const {
  return send_json(Message::new_user(std::move(prompt)));
}

asio::awaitable<bool> ProtocolPeer::handle_control_request(const ProtocolPeer& peer, const ClaudeAgentClient& client,
                                                           std::string request_id, ControlRequestType request) {
  if (auto* can_use = std::get_if<ControlRequestType::CanUseTool>(&request)) {
    auto deciding = client.on_can_use_tool(std::move(can_use->tool_name), std::move(can_use->input),
                                           std::move(can_use->tool_use_id));
    auto decision = co_await std::move(deciding);
    if (!decision) {
      const auto& error = decision.error();
      if (error.approval && error.approval->kind == ExecutorApprovalError::Kind::Cancelled) co_return false;
      spdlog::error("Error in on_can_use_tool: {}", error.to_string());
      auto answering = peer_send_error_response(peer, request_id, error);
      co_return co_await std::move(answering);
    }
    auto sending = peer.send_json(ControlResponseMessage::make(
        ControlResponseType::Success{request_id, utils::json::Value(utils::json::to_ordered_json(*decision))}));
    auto sent = co_await std::move(sending);
    if (sent) co_return false;
    spdlog::error("Failed to send permission result: {}", sent.error().to_string());
    co_return true;
  }

  auto& hook = std::get<ControlRequestType::HookCallback>(request);
  auto deciding = client.on_hook_callback(std::move(hook.callback_id), std::move(hook.input), std::move(hook.tool_use_id));
  auto output = co_await std::move(deciding);
  if (!output) {
    spdlog::error("Error in on_hook_callback: {}", output.error().to_string());
    auto answering = peer_send_error_response(peer, request_id, output.error());
    co_return co_await std::move(answering);
  }
  auto sending = peer.send_json(ControlResponseMessage::make(ControlResponseType::Success{request_id, std::move(*output)}));
  auto sent = co_await std::move(sending);
  if (sent) co_return false;
  spdlog::error("Failed to send hook callback result: {}", sent.error().to_string());
  co_return true;
}

}  // namespace zq::executors::agents::claude_code
