/*
 * Asks the configured endpoints for a release manifest and, given an update, fetches and installs
 * it. check goes through the endpoints until one gives a decisive answer and copies what the
 * installation needs into an Update. download_and_install streams that download into an
 * UpdateDownload, then verifies the signature, and only then passes the bytes to install_archive.
 */
#include "desktop/updater/update_client.h"

#include "desktop/updater/archive_install.h"
#include "desktop/updater/minisign.h"
#include "desktop/updater/release.h"
#include "desktop/updater/update_download.h"
#include "utils/net/http_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zq::desktop::updater {

namespace http = utils::http;

std::expected<UpdaterComponent, std::string> UpdaterComponent::build(UpdaterConfig config) {
  for (const auto& url : config.endpoints)
    if (!url.starts_with("https://") || url.size() == 8) return std::unexpected("invalid endpoint URLs");
  auto current = SemVer::parse(config.current_version);
  if (!current) return std::unexpected("invalid running version: " + current.error());
  return UpdaterComponent(std::move(config), std::move(*current));
}

std::expected<std::optional<Update>, std::string> UpdaterComponent::check() const {
  std::optional<std::string> last_error;
  for (const auto& url : config_.endpoints) {
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(0);
    request.headers = {{"Accept", "application/json"}, {"User-Agent", updater_user_agent()}};
    auto answer = http::Client().send(
        request, {.follow_redirects = true, .extra_ca_pem = config_.http.extra_ca_pem, .stop = config_.stop});
    if (!answer) {
      last_error = answer.error().text() + ": " + answer.error().detail;
      // A requested stop ends the loop with this error; otherwise the next endpoint would be
      // tried.
      if (config_.stop.stop_requested()) break;
      continue;
    }
    // An endpoint's 204 means there is no update, and the remaining endpoints are not asked.
    if (answer->status == 204) return std::nullopt;
    // Other statuses move on without recording an error, so the final message is that of an
    // earlier failure or the general one.
    if (answer->status < 200 || answer->status > 299) continue;
    // A body that is not JSON ends the whole check, whereas JSON that is not a usable release only
    // moves on to the next endpoint.
    if (!nlohmann::json::accept(answer->body))
      return std::unexpected(fmt::format("the release JSON from {} could not be parsed", url));
    auto release = parse_release(answer->body);
    if (!release) {
      last_error = release.error();
      continue;
    }
    // Chosen before the versions are compared, so a release with no entry for this machine is an
    // error even when it is not newer.
    auto download = release->download_for(config_.platform_keys);
    if (!download) return std::unexpected(download.error());
    if (release->version <= current_) return std::nullopt;
    return Update{release->version.to_string(), config_.current_version, release->notes, download->url,
                  download->signature, std::move(answer->body)};
  }
  return std::unexpected(last_error.value_or("Could not fetch a valid release JSON from the remote"));
}

std::expected<void, std::string> UpdaterComponent::download_and_install(
    const Update& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_downloaded) const {
  // Tested before anything is requested, so without a key no download starts.
  if (config_.public_key.empty())
    return std::unexpected("failed to verify signature: no public key is configured for updates");
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  auto archive = UpdateDownload::create(ec ? std::filesystem::path("/tmp") : dir, config_.max_download_bytes);
  if (!archive) return std::unexpected(archive.error());
  std::optional<std::string> refused;
  http::Request request;
  request.url = update.download_url;
  request.timeout = std::chrono::milliseconds(0);
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", updater_user_agent()}};
  http::TransferOptions options{.follow_redirects = true, .extra_ca_pem = config_.http.extra_ca_pem, .stop = config_.stop};
  // The subtraction cannot wrap: the archive was created with the same ceiling and its size stays
  // at or below it. Returning false stops the transfer, and the reason is kept in `refused` for
  // after send returns.
  options.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
    // Announced or grown past the ceiling: stopped before it is reported as progress.
    if ((total && *total > config_.max_download_bytes) || chunk.size() > config_.max_download_bytes - archive->size()) {
      refused = fmt::format("the update download is larger than {} bytes", config_.max_download_bytes);
      return false;
    }
    on_chunk(chunk.size(), total);
    if (auto stored = archive->append(chunk); !stored) {
      refused = stored.error();
      return false;
    }
    return true;
  };
  auto answer = http::Client().send(request, options);
  // Looked at before the answer, because stopping from the callback has its own reason, which the
  // transfer's result would not give.
  if (refused) return std::unexpected(*refused);
  if (!answer) return std::unexpected(answer.error().text() + ": " + answer.error().detail);
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("Download request failed with status: {}", answer->status_text()));
  on_downloaded();

  // The view points into the archive's mapping, so `archive` must outlive both the check and the
  // installation. Both are given this one view, with no second read in between.
  auto bytes = archive->contents();
  if (!bytes) return std::unexpected(bytes.error());
  if (auto verified = verify_minisign(*bytes, update.signature, config_.public_key); !verified)
    return std::unexpected(verified.error());
  return install_archive(*bytes, config_.tree, config_.program);
}

}  // namespace zq::desktop::updater
