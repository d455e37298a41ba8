// Reading what gh or az printed as JSON, strictly, into one of their records.
#pragma once

#include <string>
#include <string_view>

#include "services/attempts/git_host/error.h"
#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::services::git_host {

// `T` from the trimmed output. A failure is UnexpectedOutput with
// "{what}: {reason}", followed by "; raw: {output}" when `with_raw` is set.
template <class T>
CliResult<T> read_cli_json(const std::string& out, std::string_view what, bool with_raw = true) {
  auto parsed = utils::json::from_json<T>(utils::trim_whitespace(out));
  if (parsed) return std::move(*parsed);
  std::string text = std::string(what) + ": " + parsed.error().to_string();
  if (with_raw) text += "; raw: " + out;
  return std::unexpected(CliError::unexpected_output(std::move(text)));
}

}  // namespace zq::services::git_host
