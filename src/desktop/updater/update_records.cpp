/*
 * Writes download progress as JSON and reads the update metadata that may come with a release. The
 * reader accepts an object with named fields or an array with the same fields by position, and
 * passes both through the same two field readers. Errors come back as text, parser exceptions
 * included.
 */
#include "desktop/updater/update_records.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace zq::desktop::updater {

using nlohmann::json;

float UpdateProgress::percentage() const {
  // An unknown or empty total would otherwise divide by zero and give a value that JSON cannot
  // express.
  if (total == 0) return 0.0F;
  return static_cast<float>(downloaded) / static_cast<float>(total) * 100.0F;
}

void write_update_progress(const UpdateProgress& progress, std::string& out) {
  // The shortest text that reads back as the same float, always with a fraction.
  char number[64];
  // Without a precision, to_chars gives the shortest form: 1 of 2 becomes "50", which gets ".0"
  // added below, while 1 of 8 becomes "12.5" and stays as it is.
  auto end = std::to_chars(number, number + sizeof number, progress.percentage(), std::chars_format::fixed).ptr;
  std::string_view text(number, static_cast<std::size_t>(end - number));
  // Appends to what `out` already holds. The doubled braces are literal ones for fmt.
  out += fmt::format(R"({{"downloaded":{},"total":{},"percentage":{}{}}})", progress.downloaded, progress.total, text,
                     text.find('.') == std::string_view::npos ? ".0" : "");
}

std::string update_progress_json(const UpdateProgress& progress) {
  std::string out;
  write_update_progress(progress, out);
  return out;
}

namespace {

std::expected<void, std::string> read_force_update(const json& value, UpdateMeta& meta) {
  if (!value.is_boolean()) return std::unexpected(fmt::format("invalid type: {}, expected a boolean", value.dump()));
  meta.force_update = value.get<bool>();
  return {};
}

// Null is accepted and clears the value, unlike for the boolean field, where null is an error.
std::expected<void, std::string> read_min_version(const json& value, UpdateMeta& meta) {
  if (value.is_null()) {
    meta.min_version.reset();
    return {};
  }
  if (!value.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", value.dump()));
  meta.min_version = value.get<std::string>();
  return {};
}

}  // namespace

std::expected<UpdateMeta, std::string> read_update_meta(std::string_view json_text) {
  // The parser keeps the last of two equal keys; the callback sees each one.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  // Depth 1 is a key of the outermost object, so equal names inside nested values don't count.
  // Returning true keeps every parsed element; the callback only observes.
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "force_update" || key == "min_version") && !seen.insert(key).second && !duplicate)
        duplicate = key;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(json_text, watch);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Reported before the values are looked at, so a repeated field is refused even when both values
  // agree.
  if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));

  UpdateMeta meta;
  // An absent field keeps the default from UpdateMeta, and other keys are ignored.
  if (doc.is_object()) {
    if (auto it = doc.find("force_update"); it != doc.end())
      if (auto read = read_force_update(*it, meta); !read) return std::unexpected(read.error());
    if (auto it = doc.find("min_version"); it != doc.end())
      if (auto read = read_min_version(*it, meta); !read) return std::unexpected(read.error());
    return meta;
  }
  if (doc.is_array()) {
    // The positions are the boolean, then the version, as in [true, "1.2.0"]. Trailing elements
    // may be left out, so [] gives the defaults.
    if (doc.size() > 2) return std::unexpected(fmt::format("invalid length {}, expected at most 2 elements", doc.size()));
    if (doc.size() > 0)
      if (auto read = read_force_update(doc[0], meta); !read) return std::unexpected(read.error());
    if (doc.size() > 1)
      if (auto read = read_min_version(doc[1], meta); !read) return std::unexpected(read.error());
    return meta;
  }
  return std::unexpected(fmt::format("invalid type: {}, expected struct UpdateMeta", doc.dump()));
}

std::string debug_text(const UpdateMeta& meta) {
  // Going through JSON puts the version in quotes and escapes it, giving Some("1.2.0").
  return fmt::format("UpdateMeta {{ force_update: {}, min_version: {} }}", meta.force_update,
                     meta.min_version ? fmt::format("Some({})", json(*meta.min_version).dump()) : "None");
}

}  // namespace zq::desktop::updater
