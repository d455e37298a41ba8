/*
 * Decides which of two manifest addresses to ask first and reads the forced-update fields from an
 * address. select_best_source times a HEAD request to both in parallel and hands the two optional
 * latencies to decide_source, which picks the lower one, or calls the locale callback when both
 * are empty. endpoints_for_source turns a choice into an ordered list, so the losing source stays
 * as the second entry. fetch_update_meta is a separate GET whose failures come back as default
 * values, not errors.
 */
#include "desktop/updater/update_source.h"

#include "desktop/updater/update_log.h"
#include "utils/net/http_client.h"
#include "utils/text/redact.h"
#include "utils/values/version.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <future>

namespace zq::desktop::updater {

namespace http = utils::http;

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(3);
constexpr auto kMetaLimit = std::chrono::seconds(5);

std::optional<Latency> probe(const http::Client& client, const std::string& url, const UpdaterHttp& options) {
  http::Request request;
  request.method = "HEAD";
  request.url = url;
  request.timeout = kProbeLimit;
  request.headers = {{"User-Agent", updater_user_agent()}};
  const auto start = std::chrono::steady_clock::now();
  auto answer = client.send(request, {.extra_ca_pem = options.extra_ca_pem});
  // A redirect is proof enough that the source answers, so 302 counts; a 404, or a 405 to the
  // HEAD, is treated like no answer at all.
  if (!answer || answer->status < 200 || answer->status > 399) return std::nullopt;
  return std::chrono::duration_cast<Latency>(std::chrono::steady_clock::now() - start);
}

}  // namespace

std::string_view source_name(UpdateSource source) { return source == UpdateSource::Oss ? "Oss" : "GitHub"; }

std::string updater_user_agent() { return fmt::format("zelqo-desktop-updater/{}", utils::kAppVersion); }

UpdateSource locale_based_source(std::string_view locale) {
  // The size check comes first so that "z" or an empty locale never reaches locale[1].
  if (locale.size() >= 2 && (locale[0] == 'z' || locale[0] == 'Z') && (locale[1] == 'h' || locale[1] == 'H'))
    return UpdateSource::Oss;
  return UpdateSource::GitHub;
}

std::vector<std::string> endpoints_for_source(UpdateSource source, const ManifestUrls& urls) {
  if (source == UpdateSource::Oss) return {urls.oss, urls.github};
  return {urls.github, urls.oss};
}

UpdateSource decide_source(std::optional<Latency> oss, std::optional<Latency> github,
                           const std::function<UpdateSource()>& by_locale) {
  const auto log = update_log();
  if (oss && github) {
    // The strict comparison gives a tie to Oss: 15 ms against 15 ms selects Oss.
    const auto source = *github < *oss ? UpdateSource::GitHub : UpdateSource::Oss;
    log->info("Update source selected: {} (OSS: {}, GitHub: {})", source_name(source), *oss, *github);
    return source;
  }
  if (oss) {
    log->info("Only OSS reachable, using OSS");
    return UpdateSource::Oss;
  }
  if (github) {
    log->info("Only GitHub reachable, using GitHub");
    return UpdateSource::GitHub;
  }
  const auto source = by_locale();
  log->info("Both endpoints unreachable, falling back to locale: {}", source_name(source));
  return source;
}

UpdateSource select_best_source(const ManifestUrls& urls, const UpdaterHttp& options,
                                const std::function<UpdateSource()>& by_locale) {
  const http::Client client;
  // One probe runs on its own thread while this thread does the other, so the wait is about the
  // longer of the two, not their sum. The lambda borrows locals; the future is finished before
  // they go away.
  auto oss = std::async(std::launch::async, [&] { return probe(client, urls.oss, options); });
  auto github = probe(client, urls.github, options);
  return decide_source(oss.get(), github, by_locale);
}

UpdateMeta fetch_update_meta(const std::string& url, const UpdaterHttp& options) {
  http::Request request;
  request.url = url;
  request.timeout = kMetaLimit;
  request.headers = {{"User-Agent", updater_user_agent()}, {"Accept", "application/json"}};
  auto answer = http::Client().send(request, {.follow_redirects = true, .extra_ca_pem = options.extra_ca_pem});
  if (!answer) {
    // A failure of kind body also yields the defaults, but without a warning.
    if (answer.error().kind != http::Failure::Kind::body)
      update_log()->warn("Failed to fetch update metadata from {}: {}", utils::strip_url_userinfo(url),
                         answer.error().detail);
    return {};
  }
  return read_update_meta(answer->body).value_or(UpdateMeta{});
}

}  // namespace zq::desktop::updater
