/*
 * Turns the text of a release manifest into a Release value and picks the download that suits a
 * machine. parse_release checks the fields in order and returns the first error it meets, while
 * platform entries it cannot use are dropped. download_for then tries the caller's keys, such as
 * those from platform_keys, against what was kept.
 */
#include "desktop/updater/release.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include <regex>

namespace zq::desktop::updater {

using nlohmann::json;

namespace {

// The whole text must match and an offset or Z is required. Only the form is checked, not the
// ranges, so a month of 13 passes.
bool is_rfc3339(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2}))");
  return std::regex_match(text, form);
}

// Tells three cases apart: an absent or null field gives an empty optional, a string gives its
// text, and a value of another type is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("the `{}` field must be a string", key));
  return it->get<std::string>();
}

std::expected<ReleasePlatform, std::string> read_platform(const json& entry, std::string_view where) {
  if (!entry.is_object()) return std::unexpected(fmt::format("the platform entry `{}` must be an object", where));
  auto url = entry.find("url");
  auto signature = entry.find("signature");
  // Each end check comes before its dereference, so a missing field is reported rather than read.
  if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
    return std::unexpected(fmt::format("the platform entry `{}` needs `url` and `signature` strings", where));
  return ReleasePlatform{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace

std::expected<ReleasePlatform, std::string> Release::download_for(const std::vector<std::string>& keys) const {
  // A download given at the top level wins whatever the keys are, even when the list is empty.
  if (everywhere) return *everywhere;
  for (const auto& key : keys)
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
  return std::unexpected(
      fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                  fmt::join(keys, "`, `")));
}

std::expected<Release, std::string> parse_release(const std::string& json_text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which has to be
  // tested before the document is used.
  auto doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected("the release JSON could not be parsed");
  if (!doc.is_object()) return std::unexpected("the release JSON must be an object");
  Release release;

  auto version = doc.find("version");
  // The fallback applies only when "version" is absent; a "version" that is null or a number is an
  // error even if "name" holds a good one.
  if (version == doc.end()) version = doc.find("name");
  if (version == doc.end() || !version->is_string())
    return std::unexpected("the `version` field was not set on the response");
  auto parsed = SemVer::parse(version->get_ref<const std::string&>());
  if (!parsed) return std::unexpected("invalid version in the release JSON: " + parsed.error());
  release.version = std::move(*parsed);

  auto notes = optional_text(doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  release.notes = std::move(*notes);
  auto date = optional_text(doc, "pub_date");
  if (!date) return std::unexpected(date.error());
  if (*date && !is_rfc3339(**date)) return std::unexpected("the `pub_date` field is not an RFC 3339 time");
  release.pub_date = std::move(*date);

  // A top-level "url" makes the document its own platform entry. A missing "signature" then fails
  // the whole release, and "platforms" is not looked at.
  if (doc.contains("url")) {
    auto everywhere = read_platform(doc, "url");
    if (!everywhere) return std::unexpected(everywhere.error());
    release.everywhere = std::move(*everywhere);
    return release;
  }
  auto platforms = doc.find("platforms");
  // A release with no platforms still parses; the lack shows up as an error once download_for is
  // asked for a key.
  if (platforms == doc.end()) return release;
  if (!platforms->is_object()) return std::unexpected("the `platforms` field must be an object");
  // An entry without both its fields is one no machine can use.
  for (const auto& [key, entry] : platforms->items())
    if (auto platform = read_platform(entry, key)) release.platforms.emplace(key, std::move(*platform));
  return release;
}

std::vector<std::string> platform_keys(std::string_view arch, std::string_view installer) {
  // The more specific key comes first because download_for stops at the first match: "x86_64" and
  // "deb" give "linux-x86_64-deb", then "linux-x86_64".
  return {fmt::format("linux-{}-{}", arch, installer), fmt::format("linux-{}", arch)};
}

std::string current_arch() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  if (machine == "arm64") return "aarch64";
  return machine;
}

}  // namespace zq::desktop::updater
