/*
 * Turns captured git output into plain records. Line formats are trimmed and then cut at tabs,
 * pipes or fixed prefixes, while NUL-separated output is cut at the NUL bytes, because a file name
 * may contain a newline. There is no error result: records that are too short or lack a field are
 * skipped, and an unreadable date becomes 0. The helpers pass views into the input, but the
 * returned records own their strings, so the input buffer may be released afterwards.
 */
#include "git/cli/output_parsers.h"

#include <charconv>
#include <set>
#include <string>

#include "utils/text/text.h"

namespace zq::git {
namespace {

// The views given to f exclude the newline. A last line without one is still delivered and a final
// newline adds no empty line, so "a\nb" and "a\nb\n" both cause two calls.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    f(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Empty fields are kept so that positions stay fixed: "a||b" gives "a", "" and "b". Even empty
// input gives one part, which makes parts[0] valid without a check.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

// An optional sign followed by digits only; anything else, or an overflow, is 0.
std::int64_t parse_unix_seconds(std::string_view s) {
  // from_chars reads a minus sign but rejects a plus, so the plus is removed first.
  if (s.starts_with('+')) s.remove_prefix(1);
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Comparing ptr with the end refuses partial numbers: "12x" would otherwise pass as 12.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty() || s == "-") return 0;
  return v;
}

}  // namespace

WorktreeStatusSummary parse_porcelain_status(std::string_view bytes) {
  WorktreeStatusSummary summary;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\0', pos);
    bool terminated = end != std::string_view::npos;
    std::string_view record = bytes.substr(pos, terminated ? end - pos : std::string_view::npos);
    pos = terminated ? end + 1 : bytes.size();
    // Two status letters, a space and at least one path byte make four, so substr(3) below is
    // never empty.
    if (record.size() < 4) continue;
    StatusEntry e;
    e.staged = record[0];
    e.unstaged = record[1];
    e.path = std::string(record.substr(3));
    bool rename_or_copy = e.staged == 'R' || e.staged == 'C' || e.unstaged == 'R' || e.unstaged == 'C';
    // The source path follows as a bare record without status letters. It must be consumed here,
    // or the next round would read "old.txt" as status 'o', 'l' and path ".txt".
    if (rename_or_copy && terminated) {
      std::size_t src_end = bytes.find('\0', pos);
      std::string_view src = bytes.substr(pos, src_end == std::string_view::npos ? std::string_view::npos : src_end - pos);
      pos = src_end == std::string_view::npos ? bytes.size() : src_end + 1;
      if (!src.empty()) e.orig_path = std::string(src);
    }
    // A tracked file adds one however many columns are set: "MM" counts once.
    if (e.staged == '?' && e.unstaged == '?') {
      e.is_untracked = true;
      ++summary.untracked;
    } else if (e.staged != ' ' || e.unstaged != ' ') {
      ++summary.uncommitted_tracked;
    }
    summary.entries.push_back(std::move(e));
  }
  return summary;
}

// Attributes gather in path, branch and has_head until an empty line closes the entry.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view text) {
  std::vector<WorktreeEntry> out;
  std::optional<std::string> path;
  std::optional<std::string> branch;
  bool has_head = false;
  // All three values are reset even if the entry is dropped, so a branch cannot leak into the next
  // worktree. With nothing gathered it adds nothing, which makes repeated empty lines harmless.
  auto flush = [&] {
    if (path && has_head) out.push_back({*path, branch});
    path.reset();
    branch.reset();
    has_head = false;
  };
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = utils::trim_whitespace(raw);
    if (line.empty()) return flush();
    if (line.starts_with("worktree ") && line.size() > 9) path = std::string(line.substr(9));
    else if (line.starts_with("HEAD ")) has_head = true;
    else if (line.starts_with("branch ")) {
      // 7 is the length of "branch " and 11 that of "refs/heads/", so "branch
      // refs/heads/feature/x" gives "feature/x".
      std::string_view ref = line.substr(7);
      if (ref.starts_with("refs/heads/")) branch = std::string(ref.substr(11));
      else branch.reset();
    }
  });
  // The text may end without an empty line, which would leave the last entry unclosed.
  flush();
  return out;
}

// Only the first character decides, so the score in "R087" has no influence.
ChangeType change_type_from_field(std::string_view field) {
  if (field.empty()) return {ChangeType::Kind::Unknown, "?"};
  switch (field[0]) {
    case 'A': return {ChangeType::Kind::Added, {}};
    case 'M': return {ChangeType::Kind::Modified, {}};
    case 'D': return {ChangeType::Kind::Deleted, {}};
    case 'R': return {ChangeType::Kind::Renamed, {}};
    case 'C': return {ChangeType::Kind::Copied, {}};
    case 'T': return {ChangeType::Kind::TypeChanged, {}};
    case 'U': return {ChangeType::Kind::Unmerged, {}};
    default: break;
  }
  // The first character, or "?" when the field does not start with a valid one.
  std::size_t len = 1;
  // The first byte tells the length of a UTF-8 sequence, for example 0xC3 means 2 and 0xE2 means
  // 3. The cast is needed because a signed char would be negative and fail these comparisons.
  auto c = static_cast<unsigned char>(field[0]);
  if (c >= 0xF0) len = 4;
  else if (c >= 0xE0) len = 3;
  else if (c >= 0xC0) len = 2;
  std::string_view first = field.substr(0, len);
  // substr may return fewer than len bytes, which means the sequence is cut off.
  if (first.size() != len || !utils::is_valid_utf8(first)) return {ChangeType::Kind::Unknown, "?"};
  return {ChangeType::Kind::Unknown, std::string(first)};
}

std::vector<StatusDiffEntry> parse_name_status(std::string_view text) {
  std::vector<StatusDiffEntry> out;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = utils::trim_whitespace(raw);  // lines start with the status letter
    if (line.empty()) return;
    // Cutting only at tabs keeps names with spaces whole.
    auto fields = split(line, '\t');
    ChangeType change = change_type_from_field(fields[0]);
    if (change.kind == ChangeType::Kind::Renamed || change.kind == ChangeType::Kind::Copied) {
      if (fields.size() < 3) return;
      // git prints the source before the destination, so fields[2] becomes path and fields[1]
      // old_path.
      out.push_back({std::string(fields[2]), std::string(fields[1]), change});
    } else {
      if (fields.size() < 2) return;
      out.push_back({std::string(fields[1]), std::nullopt, change});
    }
  });
  return out;
}

std::vector<CliBranch> parse_branch_listing(std::string_view text) {
  std::vector<CliBranch> out;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = utils::trim_whitespace(raw);
    if (line.empty()) return;
    auto parts = split(line, '|');
    // For a branch that is not checked out the marker is a space, which trimming has already
    // removed. The line then ends in '|', and split still yields an empty third part.
    if (parts.size() < 3) return;
    std::string_view name = parts[0];
    // A remote's HEAD only points at another branch, so it is not listed as one.
    if (name.ends_with("/HEAD")) return;
    out.push_back({std::string(name), parse_unix_seconds(parts[1]), utils::trim_whitespace(parts[2]) == "*",
                   name.find('/') != std::string_view::npos});
  });
  return out;
}

std::vector<RemoteEntry> parse_remote_listing(std::string_view text) {
  std::vector<RemoteEntry> out;
  std::set<std::string, std::less<>> seen;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = utils::trim_whitespace(raw);
    if (line.empty()) return;
    auto parts = split(line, '\t');
    if (parts.size() < 2) return;
    std::string_view url = parts[1];
    if (url.ends_with(" (fetch)")) url.remove_suffix(8);
    else if (url.ends_with(" (push)")) url.remove_suffix(7);
    // insert reports false for a name already seen, which drops the later push line of the same
    // remote.
    if (seen.insert(std::string(parts[0])).second) out.push_back({std::string(parts[0]), std::string(url)});
  });
  return out;
}

std::vector<std::string> split_nul(std::string_view bytes) {
  std::vector<std::string> out;
  // Output that ends in NUL leaves an empty last part; "a\0b\0" gives just "a" and "b".
  for (std::string_view part : split(bytes, '\0'))
    if (!part.empty()) out.emplace_back(part);
  return out;
}

}  // namespace zq::git
