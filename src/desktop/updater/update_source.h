// Where the release manifest is read from: two HTTPS sources, the faster of
// the two chosen by parallel HEAD probes, the system locale deciding when
// neither answers; the ordered endpoint list; and the manifest's forced-update
// fields, fetched from the chosen source. Blocking: call from a task thread.
// Nothing here keeps state between calls.
#pragma once

#include "desktop/updater/update_records.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop::updater {

enum class UpdateSource { Oss, GitHub };

std::string_view source_name(UpdateSource source);

struct ManifestUrls {
  std::string oss;
  std::string github;
};

// What every request of the updater shares besides its user agent: for
// tests, a certificate authority trusted beside the system's.
struct UpdaterHttp {
  std::string extra_ca_pem;
};

// The updater's requests carry this user agent.
std::string updater_user_agent();

// Oss for a locale starting with "zh" (any case), else GitHub.
UpdateSource locale_based_source(std::string_view locale);

// The chosen source's manifest URL first, the other's second.
std::vector<std::string> endpoints_for_source(UpdateSource source, const ManifestUrls& urls);

using Latency = std::chrono::duration<double, std::milli>;

// The decision over two probe results (nothing: unreachable), logged.
UpdateSource decide_source(std::optional<Latency> oss, std::optional<Latency> github,
                           const std::function<UpdateSource()>& by_locale);

// Probes both sources at once (HEAD, 3 s, 200 to 399 is reachable) and decides.
UpdateSource select_best_source(const ManifestUrls& urls, const UpdaterHttp& http,
                                const std::function<UpdateSource()>& by_locale);

// The manifest's forced-update fields from `url` (5 s); defaults on any failure.
UpdateMeta fetch_update_meta(const std::string& url, const UpdaterHttp& http);

}  // namespace zq::desktop::updater
