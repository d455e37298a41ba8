/*
 * Locates a session's JSON-lines file by the UUID in its name and copies it under a new UUID.
 * fork_rollout_file drives the rest: it finds the source through the recursive directory search,
 * parses the first line, has rewrite_rollout_meta change it, and streams the remaining lines
 * across without parsing them. Failures travel back as a SessionError whose kind separates bad
 * content, file-system trouble and an absent session. The file names carry the link between id and
 * file, so the name built by the fork has to satisfy the checks made by the search.
 */
#include "executors/agents/codex/session_handler.h"

#include <time.h>

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

#include "executors/agents/codex/config.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::codex {

namespace fs = std::filesystem;

namespace {

SessionError rollout_error(SessionError::Kind kind, std::string text) { return {kind, std::move(text)}; }
SessionError rollout_io(std::string text) { return rollout_error(SessionError::Kind::Io, std::move(text)); }
SessionError rollout_format(std::string text) { return rollout_error(SessionError::Kind::Format, std::move(text)); }

std::string rollout_local_time(const struct tm& at, const char* format) {
  char buf[64];
  // strftime returns 0 when the result does not fit, which would give an empty string. The longest
  // format used here yields 19 characters, as in 2024-12-31T23-59-59.
  const std::size_t n = ::strftime(buf, sizeof buf, format, &at);
  return std::string(buf, n);
}

// One line without its "\n" and a "\r" before it; false at the end.
bool rollout_read_line(std::istream& in, std::string& line) {
  // A last line without a line break still counts as a line. False covers a read failure as well
  // as the end, so callers test in.bad() to tell the two apart.
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

std::string SessionError::to_string() const {
  switch (kind) {
    case Kind::Format:
      return "Session history format error: " + text;
    case Kind::Io:
      return "Session I/O error: " + text;
    case Kind::NotFound:
      return "Session not found: " + text;
  }
  // Reached only if kind holds a value outside the enumeration; the switch returns for each named
  // kind.
  return text;
}

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23 and make 36
    // characters in all.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      // The cast matters because isxdigit is undefined for negative values, which a plain char can
      // hold for non-ASCII bytes.
      return false;
    }
  }
  return true;
}

SessionResult<fs::path> SessionHandler::sessions_dir() {
  auto home = codex_home();
  if (!home) return std::unexpected(rollout_io("Could not determine Codex home directory"));
  // Only builds the path; whether the directory exists is checked by the search.
  return *home / "sessions";
}

SessionResult<fs::path> SessionHandler::find_rollout_file_path(std::string_view session_id) {
  auto dir = sessions_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return find_rollout_file_in_dir(*dir, session_id);
}

SessionResult<fs::path> SessionHandler::find_rollout_file_in_dir(const fs::path& dir, std::string_view session_id) {
  const auto not_found = [&] {
    return std::unexpected(
        rollout_error(SessionError::Kind::NotFound, "Could not find rollout file for session_id: " + std::string(session_id)));
  };
  // Checked before touching the file system, so an empty or partial id ends as NotFound even when
  // the directory is missing.
  if (!is_canonical_uuid(session_id)) return not_found();
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec || !fs::exists(dir, ec)) return std::unexpected(rollout_io("Sessions directory does not exist: " + dir.string()));
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(rollout_io("Failed to read directory " + dir.string() + ": " + ec.message()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(rollout_io("Failed to read directory entry: " + ec.message()));
    const fs::path path = dir / it->path().filename();
    // A separate error code keeps a failed type query from disturbing `ec`, which belongs to the
    // iteration. An entry whose type cannot be read counts as neither directory nor file and is
    // skipped.
    std::error_code kind_ec;
    if (fs::is_directory(path, kind_ec)) {
      // Only a success ends the search. An error from a subdirectory, whether nothing was found or
      // it could not be listed, is dropped and the next entry is tried.
      if (auto found = find_rollout_file_in_dir(path, session_id)) return found;
      continue;
    }
    if (!fs::is_regular_file(path, kind_ec)) continue;
    const std::string name = path.filename().string();
    if (!utils::is_valid_utf8(name) || !name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
    // The comparison is exact, so the hexadecimal digits have to agree in case with the file name.
    if (auto id = extract_session_id_from_rollout_path(path); id && *id == session_id) return path;
  }
  // An iterator that fails to advance becomes the end iterator, so the loop stops without entering
  // its body again and the error has to be picked up here.
  if (ec) return std::unexpected(rollout_io("Failed to read directory entry: " + ec.message()));
  return not_found();
}

SessionResult<std::string> SessionHandler::extract_session_id_from_rollout_path(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || !utils::is_valid_utf8(name)) return std::unexpected(rollout_format("Invalid rollout path"));
  // The pattern is anchored at the end of the name, so the digits and dashes of a timestamp
  // earlier in it cannot be taken for the id. Group 1 leaves out the extension.
  auto pattern = utils::Regex::compile(
      R"(([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\.jsonl$)");
  if (!pattern) return std::unexpected(rollout_format("Regex error: " + pattern.error()));
  auto match = pattern->find(name);
  if (!match || !match->group(1)) return std::unexpected(rollout_format("Could not extract session id from filename: " + name));
  return std::string(*match->group(1));
}

SessionResult<std::pair<fs::path, std::string>> SessionHandler::fork_rollout_file(std::string_view session_id) {
  auto source = find_rollout_file_path(session_id);
  if (!source) return std::unexpected(std::move(source.error()));
  spdlog::debug("Forking rollout file: {}", source->string());
  std::ifstream in(*source, std::ios::binary);
  if (!in) {
    const std::error_code ec(errno, std::generic_category());
    return std::unexpected(rollout_io("Failed to open rollout file " + source->string() + ": " + ec.message()));
  }
  std::string line;
  // An empty file is not a read failure: `line` stays empty and the missing-header error below
  // reports it.
  if (!rollout_read_line(in, line) && in.bad())
    return std::unexpected(rollout_io("Failed to read first line from " + source->string() + ": read failed"));
  if (!utils::is_valid_utf8(line))
    return std::unexpected(rollout_io("Failed to read first line from " + source->string() +
                                      ": stream did not contain valid UTF-8"));
  // This is a view into `line`, which the copy loop overwrites, so it must be parsed before the
  // next line is read.
  const std::string_view header = utils::trim_whitespace(line);
  if (header.empty()) return std::unexpected(rollout_format("Rollout file " + source->string() + " missing header line"));
  nlohmann::ordered_json meta;
  try {
    meta = nlohmann::ordered_json::parse(header);
  } catch (const nlohmann::ordered_json::exception& e) {
    return std::unexpected(rollout_format("Failed to parse first line JSON in " + source->string() + ": " + e.what()));
  }
  const std::string new_id = utils::Uuid::new_v4().to_string();

  auto sessions = sessions_dir();
  if (!sessions) return std::unexpected(std::move(sessions.error()));
  // One time reading supplies both the directory and the file name, so the two cannot fall on
  // different days.
  const time_t now = ::time(nullptr);
  struct tm local{};
  ::localtime_r(&now, &local);
  const fs::path target = *sessions / rollout_local_time(local, "%Y") / rollout_local_time(local, "%m") /
                          rollout_local_time(local, "%d");
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(rollout_io("Failed to create sessions directory " + target.string() + ": " + ec.message()));
  // Dashes stand in for the colons of the time. The prefix, the id right before the extension and
  // the extension itself are what find_rollout_file_in_dir looks for.
  const fs::path forked = target / ("rollout-" + rollout_local_time(local, "%Y-%m-%dT%H-%M-%S") + "-" + new_id + ".jsonl");
  std::ofstream out(forked, std::ios::binary | std::ios::trunc);
  if (!out) {
    const std::error_code open_ec(errno, std::generic_category());
    return std::unexpected(rollout_io("Failed to create forked rollout " + forked.string() + ": " + open_ec.message()));
  }
  if (auto rewritten = rewrite_rollout_meta(meta, new_id); !rewritten) return std::unexpected(std::move(rewritten.error()));
  std::string meta_line;
  try {
    // The ordered JSON type keeps the members in their original order, and dump writes them on one
    // line, as the line-based format needs.
    meta_line = meta.dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return std::unexpected(rollout_format(std::string("Failed to serialize modified meta: ") + e.what()));
  }
  if (!(out << meta_line << '\n'))
    return std::unexpected(rollout_io("Failed to write meta to " + forked.string() + ": write failed"));
  // Later lines keep their text, but their endings are normalised: a "\r\n" becomes "\n", and an
  // unterminated last line gains a "\n".
  while (rollout_read_line(in, line)) {
    if (!utils::is_valid_utf8(line))
      return std::unexpected(rollout_io("Failed to read line from " + source->string() +
                                        ": stream did not contain valid UTF-8"));
    if (!(out << line << '\n'))
      return std::unexpected(rollout_io("Failed to write line to " + forked.string() + ": write failed"));
  }
  if (in.bad()) return std::unexpected(rollout_io("Failed to read line from " + source->string() + ": read failed"));
  // Writes are buffered, so a full disk may show only when the buffer is flushed; success is
  // reported after that.
  if (!out.flush()) return std::unexpected(rollout_io("Failed to flush " + forked.string() + ": write failed"));
  return std::pair{forked, new_id};
}

SessionResult<void> rewrite_rollout_meta(nlohmann::ordered_json& meta, std::string_view new_id) {
  // Refuses anything but an object holding an object payload, and does so before changing `meta`.
  if (!meta.is_object()) return std::unexpected(rollout_format("First line of rollout file is not a JSON object"));
  auto payload = meta.find("payload");
  if (payload == meta.end() || !payload->is_object())
    return std::unexpected(rollout_format("Rollout meta payload missing or not an object"));
  (*payload)["id"] = std::string(new_id);
  // An existing source is kept, even a null one. New members go to the end: {"source":"cli"}
  // becomes {"source":"cli","id":"…"}.
  if (!payload->contains("source")) (*payload)["source"] = "vscode";
  return {};
}

}  // namespace zq::executors::agents::codex
