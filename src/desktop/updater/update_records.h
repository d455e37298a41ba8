// The updater's own records: the progress of a download as the web UI sees
// it, and the manifest's fields that mark an update as forced. Plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zq::desktop::updater {

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // 0: no length announced

  // downloaded / total x 100 in single precision; 0 without a total.
  float percentage() const;
};

// {"downloaded":512,"total":2048,"percentage":25.0}, appended to `out`.
void write_update_progress(const UpdateProgress& progress, std::string& out);
std::string update_progress_json(const UpdateProgress& progress);

struct UpdateMeta {
  bool force_update = false;
  std::optional<std::string> min_version;
  bool operator==(const UpdateMeta&) const = default;
};

// From the manifest's JSON text: an object (other keys skipped) or an array
// [force_update, min_version]. A key given twice or a value of the wrong type
// is an error.
std::expected<UpdateMeta, std::string> read_update_meta(std::string_view json_text);

// UpdateMeta { force_update: false, min_version: None }
std::string debug_text(const UpdateMeta& meta);

}  // namespace zq::desktop::updater
