/*
 * Runs the requested set-up actions in order and reports them as encoded events on one channel.
 * run_install hands each action to install_node or configure_npm_mirror, and both answer with an
 * optional error text, where an empty optional means success. For Node.js, the package and the
 * checksum list are held in memory until the package's digest matches the listed one; only then is
 * the archive written to a temporary folder and unpacked by tar under pkexec. The first error ends
 * the run.
 */
#include "services/app/setup/install.h"

#include "services/app/setup/node.h"
#include "services/app/setup/npm.h"
#include "services/app/setup/program.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/private_dir.h"
#include "utils/net/http_client.h"
#include "utils/text/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <functional>
#include <optional>

namespace zq::services::setup {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

constexpr std::string_view kInstallNode = "install_node";
constexpr std::string_view kConfigureMirror = "configure_npm_mirror";

using Events = utils::BoundedSender<std::string>;

std::string encode(std::string event, std::string data) {
  return utils::LogMsg::SseEvent{std::move(event), std::move(data)}.encode();
}

// A full channel drops the event, so a reader may miss percentages, even the last one. The outcome
// must therefore not depend on it; run_install sends that separately.
void send_progress(Events& events, std::string_view action, std::uint8_t percent, std::string message, bool done = false,
                   std::optional<std::string> error = std::nullopt) {
  InstallProgress p{std::string(action), percent, std::move(message), done, std::move(error)};
  (void)events.try_send(encode("progress", utils::json::to_json(p)));
}

// A body held entirely in memory, together with the length the server announced for it.
struct Download {
  std::string bytes;
  std::uint64_t declared = 0;  // the announced length, 0 when none
};

// GET `url` into memory, at most `max_bytes`. The error is the step's text.
awaitable<std::expected<Download, std::string>> fetch(std::string url, std::chrono::milliseconds timeout,
                                                      std::size_t max_bytes, std::string_view failed,
                                                      std::string_view bad_status, std::string_view unreadable) {
  using Result = std::expected<Download, std::string>;
  // Captures by reference, which holds because the coroutine awaits the blocking work before it
  // returns, so its parameters outlive the lambda.
  std::function<Result()> work = [&]() -> Result {
    Download d;
    bool too_large = false;
    utils::http::TransferOptions options;
    options.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
      if (total) d.declared = *total;
      // Checked before appending, so bytes never grows beyond max_bytes, whatever length was
      // announced. With a limit of 10 and 8 bytes held, a chunk of 2 is taken and a chunk of 3
      // stops the transfer.
      if (d.bytes.size() + chunk.size() > max_bytes) {
        too_large = true;
        return false;
      }
      d.bytes.append(chunk);
      return true;
    };
    utils::http::Request req;
    req.url = url;
    req.timeout = timeout;
    auto res = utils::http::Client().send(req, options);
    // Tested before res, because stopping the transfer from on_chunk may itself come back as a
    // failure, and the size limit is the real reason.
    if (too_large) return std::unexpected(fmt::format("{}larger than {} bytes", unreadable, max_bytes));
    // A connection that broke while the body was being read gets the "unreadable" wording; other
    // transfer failures get the "failed" one.
    if (!res && res.error().kind == utils::http::Failure::Kind::body)
      return std::unexpected(std::string(unreadable) + res.error().text());
    if (!res) return std::unexpected(std::string(failed) + res.error().text());
    if (res->status < 200 || res->status > 299) return std::unexpected(std::string(bad_status) + res->status_text());
    return d;
  };
  auto op = utils::run_blocking(std::move(work));
  co_return co_await std::move(op);
}

// The digest on the line of a SHASUMS256.txt list that names exactly `file`.
std::optional<std::string> listed_digest(std::string_view list, std::string_view file) {
  // Takes one line off the front per round. A last line without a newline is still read, after
  // which list is empty and the loop ends.
  while (!list.empty()) {
    const auto end = list.find('\n');
    const std::string_view line = utils::trim_ascii(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    // The whole rest of the line must equal the name, so a longer name that merely contains it
    // does not match. From "AB12  node.tar.xz" the result is "ab12", lower-cased because the
    // caller compares digests as plain text.
    if (utils::trim_ascii(line.substr(gap)) == file) return utils::ascii_lower(line.substr(0, gap));
  }
  return std::nullopt;
}

// Creates the file readable and writable by its owner only. O_EXCL makes an existing file or link
// at that path an error, so nothing is overwritten or followed.
std::expected<void, std::string> write_private_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(utils::last_error().message());
  auto written = utils::write_all(fd, bytes);
  // The descriptor is closed whether or not the write worked. A close error is reported only after
  // a good write, so it never hides the earlier failure.
  if (::close(fd) != 0 && written) return std::unexpected(utils::last_error().message());
  if (!written) return std::unexpected(written.error().message());
  return {};
}

// The system's own tar: the installer runs it as root, so it is never looked
// up on a PATH the user controls.
std::optional<fs::path> system_tar() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"})
    if (::access(candidate, X_OK) == 0) return fs::path(candidate);
  return std::nullopt;
}

// The steps that can fail, between the download's start and the PATH refresh.
awaitable<std::expected<void, std::string>> fetch_verify_extract(const SetupSettings& settings, NetworkRegion region,
                                                                 const InstallLimits& limits, Events& events) {
  // One name serves both as the end of the download address and as the key in the checksum list,
  // for example "node-v22.12.0-linux-x64.tar.xz".
  const std::string file = node::package_file_name("linux", node::host_arch());
  const std::string base = node::release_base(settings, region);

  auto downloading = fetch(base + "/" + file, limits.download, limits.download_bytes, "Download failed: ",
                           "Download failed with status: ", "Failed to read download: ");
  auto package = co_await std::move(downloading);
  if (!package) co_return std::unexpected(package.error());
  // Only for display: the announced length if there was one, else the bytes received. 25165824
  // bytes shows as "24.0 MB".
  const double size = static_cast<double>(package->declared > 0 ? package->declared : package->bytes.size());
  send_progress(events, kInstallNode, 50, fmt::format("Downloaded {:.1f} MB", size / 1048576.0));

  // Nothing downloaded goes to disk, let alone is unpacked, before its digest
  // matches the release's list.
  auto listing = fetch(base + "/SHASUMS256.txt", limits.checksum_list, std::size_t{1} << 20,
                       "Failed to fetch the checksum list: ", "Failed to fetch the checksum list: status ",
                       "Failed to read the checksum list: ");
  auto list = co_await std::move(listing);
  if (!list) co_return std::unexpected(list.error());
  auto expected = listed_digest(list->bytes, file);
  // A package absent from the list is refused just like one whose digest differs.
  if (!expected) co_return std::unexpected("No checksum for " + file + " in SHASUMS256.txt");
  const std::string actual = utils::sha256_hex(package->bytes);
  if (actual != *expected)
    co_return std::unexpected(fmt::format("Checksum mismatch for {}: expected {}, got {}", file, *expected, actual));

  // Held until the coroutine ends, so it outlives both the write and the tar run that use the
  // archive path.
  auto dir = utils::PrivateTempDir::create("zelqo-node-");
  if (!dir) co_return std::unexpected("Failed to create temp dir: " + dir.error().message());
  const fs::path archive = dir->path() / "node.tar.xz";
  // The lambda refers to archive and package in this coroutine's frame; both stay alive while the
  // write is awaited.
  std::function<std::expected<void, std::string>()> write = [&] { return write_private_file(archive, package->bytes); };
  auto writing = utils::run_blocking(std::move(write));
  if (auto written = co_await std::move(writing); !written)
    co_return std::unexpected("Failed to write file: " + written.error());

  send_progress(events, kInstallNode, 60, "Extracting Node.js...");
  auto tar = system_tar();
  if (!tar) co_return std::unexpected(std::string("Failed to extract Node.js: tar not found in /usr/bin or /bin"));
  // No shell in between: every word is an argument of its own.
  auto extracting = run_program({"pkexec", tar->string(), "-xf", archive.string(), "-C",
                                 settings.install_prefix.string(), "--strip-components=1"},
                                limits.installer);
  // Stripping one component drops the archive's top folder, so "node-v22.12.0-linux-x64/bin/node"
  // lands at "bin/node" under install_prefix. The installer limit covers the whole pkexec run,
  // including any wait for the user to authorise it.
  auto ran = co_await std::move(extracting);
  if (!ran) co_return std::unexpected("Failed to extract Node.js: " + ran.error());
  // Reaching this point means the command ran; a refused authorisation and a tar error both show
  // as an unsuccessful status, with the reason taken from stderr.
  if (!ran->status.success()) co_return std::unexpected("Node.js extraction failed: " + utils::utf8_lossy(ran->err));
  co_return std::expected<void, std::string>{};
}

awaitable<std::optional<std::string>> install_node(const SetupSettings& settings, const ExecutableLookup& find,
                                                   NetworkRegion region, const InstallLimits& limits, Events& events) {
  send_progress(events, kInstallNode, 0, "Preparing to install Node.js...");
  send_progress(events, kInstallNode, 10, "Downloading Node.js...");
  auto steps = fetch_verify_extract(settings, region, limits, events);
  auto installed = co_await std::move(steps);
  if (installed) {
    send_progress(events, kInstallNode, 90, "Refreshing PATH...");
    // Looked up for its side effect, since the lookup may refresh PATH. The result is dropped: a
    // node that is still not found does not turn the installation into a failure.
    auto lookup = find("node");
    (void)co_await std::move(lookup);
    send_progress(events, kInstallNode, 100, "Node.js installed successfully", true);
    co_return std::nullopt;
  }
  // Percent 100 with done set marks the end of the action, not success; the error field tells the
  // two apart.
  send_progress(events, kInstallNode, 100, "Node.js installation failed", true, installed.error());
  co_return installed.error();
}

awaitable<std::optional<std::string>> configure_npm_mirror(const SetupSettings& settings, const ExecutableLookup& find,
                                                           Events& events) {
  send_progress(events, kConfigureMirror, 0, "Configuring npm mirror...");
  auto lookup = find("npm");
  auto npm_path = co_await std::move(lookup);
  if (!npm_path) co_return std::string("npm not found");
  send_progress(events, kConfigureMirror, 50, "Setting registry to npmmirror...");
  auto setting = npm::set_registry(*npm_path, settings.npm_mirror);
  auto set = co_await std::move(setting);
  // When npm is not found or could not be started, only the returned text reports it. An npm that
  // ran and failed also gets a closing progress event below.
  if (!set && !set.error().started) co_return "Failed to configure npm: " + set.error().text;
  if (!set) {
    std::string error = "Failed to set npm registry: " + set.error().text;
    send_progress(events, kConfigureMirror, 100, "npm mirror configuration failed", true, error);
    co_return error;
  }
  send_progress(events, kConfigureMirror, 100, "npm mirror configured successfully", true);
  co_return std::nullopt;
}

}  // namespace

// Takes its arguments by value because the steps hold references to them across every co_await.
awaitable<void> run_install(SetupSettings settings, ExecutableLookup find, InstallBody body, Events events,
                            InstallLimits limits) {
  // Follows the caller's order and does not sort, so INSTALL_NODE has to come before an action
  // that needs npm. An empty list goes straight to "done".
  for (SetupAction action : body.actions) {
    std::optional<std::string> error;
    if (action == SetupAction::INSTALL_NODE) {
      auto step = install_node(settings, find, body.network_region, limits, events);
      error = co_await std::move(step);
    } else {
      auto step = configure_npm_mirror(settings, find, events);
      error = co_await std::move(step);
    }
    if (error) {
      // Unlike progress, this is awaited, so a full channel delays it and does not lose it.
      // Returning here skips the remaining actions and the "done" event.
      auto sending = events.send(encode("error", std::move(*error)));
      co_await std::move(sending);
      co_return;
    }
  }
  auto sending = events.send(encode("done", "ok"));
  co_await std::move(sending);
}

}  // namespace zq::services::setup
