#include "server/routes/terminal.h"

#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/routes/handler.h"
#include "services/live/pty/pty_service.h"
#include "utils/async/latch.h"
#include "utils/async/runtime.h"
#include "utils/text/base64url.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <limits>

namespace zq::server::routes::terminal {

using boost::asio::awaitable;
using services::pty::PtyError;
using services::pty::PtyOutput;
using services::pty::PtyService;
namespace fs = std::filesystem;

struct TerminalQuery {
  utils::Uuid workspace_id;
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
};
BOOST_DESCRIBE_STRUCT(TerminalQuery, (), (workspace_id, cols, rows))

namespace {

constexpr std::uint16_t kDefaultCols = 80;
constexpr std::uint16_t kDefaultRows = 24;

// A client frame that means something: bytes to type, or a new size.
struct TerminalCommand {
  std::optional<std::string> input;
  std::uint16_t cols = 0, rows = 0;
};

std::optional<std::uint16_t> cells(const nlohmann::json& frame, const char* key) {
  auto it = frame.find(key);
  if (it == frame.end() || !it->is_number_unsigned()) return std::nullopt;
  auto n = it->get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

// Nothing for a frame that is not JSON, has an unknown "type", or a missing,
// mistyped or undecodable field.
std::optional<TerminalCommand> read_command(std::string_view text) {
  auto frame = nlohmann::json::parse(text, nullptr, false);
  if (!frame.is_object()) return std::nullopt;
  auto type = frame.find("type");
  if (type == frame.end() || !type->is_string()) return std::nullopt;
  if (*type == "input") {
    auto data = frame.find("data");
    if (data == frame.end() || !data->is_string()) return std::nullopt;
    auto bytes = utils::base64_decode(data->get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    return TerminalCommand{std::move(*bytes)};
  }
  if (*type == "resize") {
    auto cols = cells(frame, "cols");
    auto rows = cells(frame, "rows");
    if (!cols || !rows) return std::nullopt;
    return TerminalCommand{std::nullopt, *cols, *rows};
  }
  return std::nullopt;
}

std::string output_frame(std::string_view chunk) {
  return R"({"type":"output","data":")" + utils::base64_encode(chunk) + "\"}";
}

std::string error_frame(const std::string& message) {
  return nlohmann::ordered_json{{"type", "error"}, {"message", message}}.dump();
}

// The output task: one frame per chunk, until the output ends, a send fails
// or `stopped` opens. The socket stays open when the shell's output ends.
awaitable<void> relay_output(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<PtyOutput> output,
                             std::shared_ptr<utils::Latch> stopped) {
  using namespace boost::asio::experimental::awaitable_operators;
  for (;;) {
    auto readable = output->wait_readable();
    auto stopping = stopped->wait();
    auto first = std::move(readable) || std::move(stopping);
    auto which = co_await std::move(first);
    if (which.index() == 1) co_return;
    auto chunk = output->try_receive();
    if (!chunk) {
      if (output->finished()) co_return;
      continue;
    }
    const std::string frame = output_frame(*chunk);
    auto sending = socket->send_text(frame);
    if (!co_await std::move(sending)) co_return;
  }
}

// Ends the session and its output task however the socket loop ends,
// cancellation included.
struct SessionEnd {
  std::shared_ptr<const PtyService> pty;
  utils::Uuid session_id;
  std::shared_ptr<utils::Latch> stopped;
  ~SessionEnd() {
    pty->close_session(session_id);
    stopped->open();
  }
};

// The one frame a client hears about a failure: the shell could not start.
awaitable<void> report_failed_start(std::shared_ptr<http::WebSocket> socket, PtyError error) {
  spdlog::error("Failed to create PTY session: {}", error.to_string());
  const std::string frame = error_frame(error.to_string());
  auto sending = socket->send_text(frame);
  co_await std::move(sending);
}  // the server then drops the connection

awaitable<void> handle_terminal_ws(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<const PtyService> pty,
                                   fs::path working_dir, std::uint16_t cols, std::uint16_t rows) {
  if (!pty) {
    auto reporting = report_failed_start(std::move(socket), PtyError::create_failed("terminals are not available"));
    co_await std::move(reporting);
    co_return;
  }
  auto creating = pty->create_session(working_dir, cols, rows);
  auto started = co_await std::move(creating);
  if (!started) {
    auto reporting = report_failed_start(std::move(socket), std::move(started.error()));
    co_await std::move(reporting);
    co_return;
  }
  const SessionEnd end{pty, started->session_id, std::make_shared<utils::Latch>()};
  auto output = std::make_shared<PtyOutput>(std::move(started->output));
  const auto ex = co_await boost::asio::this_coro::executor;
  utils::spawn(ex, relay_output(socket, std::move(output), end.stopped), "terminal output");
  for (;;) {
    auto receiving = socket->receive();
    auto message = co_await std::move(receiving);
    if (!message) break;  // a close frame, the end of the connection or a failed read
    if (!message->text) continue;
    auto command = read_command(message->data);
    if (!command) continue;
    // A failed write or resize is not the client's to hear about.
    if (command->input) (void)pty->write(end.session_id, *command->input);
    else (void)pty->resize(end.session_id, command->cols, command->rows);
  }
}

// Where the shell starts: the worktree of the workspace's only repository
// when it exists, else the workspace directory.
fs::path working_dir_of(const AppState& state, const db::models::Workspace& workspace, const fs::path& dir) {
  auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(state.db.pool(), workspace.id);
  if (!repos) {
    spdlog::warn("Failed to resolve repos for workspace {}: {}", workspace.id.to_string(), repos.error().to_string());
    return dir;
  }
  if (repos->size() != 1) return dir;
  std::error_code ec;
  const fs::path repo_dir = dir / repos->front().name;
  return fs::exists(repo_dir, ec) ? repo_dir : dir;
}

awaitable<http::Response> terminal_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto q = http::query<TerminalQuery>(req);
  if (!q) co_return std::move(q.error());
  auto resolving = blocking([&]() -> std::expected<fs::path, ApiError> {
    auto workspace = db::models::Workspace::find_by_id(state.db.pool(), q->workspace_id);
    if (!workspace) return std::unexpected(ApiError(workspace.error()));
    if (!*workspace) return std::unexpected(ApiError::bad_request("Attempt not found"));
    if (!(*workspace)->container_ref) return std::unexpected(ApiError::bad_request("Attempt has no workspace directory"));
    const fs::path dir = *(*workspace)->container_ref;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return std::unexpected(ApiError::bad_request("Workspace directory does not exist"));
    return working_dir_of(state, **workspace, dir);
  });
  auto working_dir = co_await std::move(resolving);
  if (!working_dir) co_return working_dir.error().into_response();
  co_return http::upgrade([pty = state.pty, dir = std::move(*working_dir), cols = q->cols.value_or(kDefaultCols),
                           rows = q->rows.value_or(kDefaultRows)](std::shared_ptr<http::WebSocket> socket) {
    return handle_terminal_ws(std::move(socket), pty, dir, cols, rows);
  });
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/terminal/ws", bind<terminal_ws>(state));
  return r;
}

}  // namespace zq::server::routes::terminal
