#include "utils/text/diff.h"

#include <git2.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "utils/text/text.h"

namespace zq::utils {
namespace {

// A missing final line feed is not a change, so one is added (into `storage`,
// copying only then). An empty text stays empty: it is a side with no lines,
// not one blank line.
std::string_view ensure_trailing_newline(std::string_view text, std::string& storage) {
  if (text.empty() || text.ends_with('\n')) return text;
  storage.assign(text);
  storage += '\n';
  return storage;
}

std::vector<std::string_view> split_keep_newline(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool is_header_line(std::string_view line) { return line.size() >= 2 && line.starts_with("@@"); }
bool is_diff_line(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '+' || line[0] == '-');
}
bool is_no_newline_marker(std::string_view line) { return line.starts_with('\\'); }

std::string synthesized_header(const std::vector<std::string_view>& body) {
  std::size_t old_count = 0, new_count = 0;
  for (auto line : body) {
    if (line.starts_with('-') || line.starts_with(' ')) ++old_count;
    if (line.starts_with('+') || line.starts_with(' ')) ++new_count;
  }
  return "@@ -1," + std::to_string(old_count) + " +1," + std::to_string(new_count) + " @@\n";
}

struct PatchDeleter {
  void operator()(git_patch* p) const { git_patch_free(p); }
};
using Patch = std::unique_ptr<git_patch, PatchDeleter>;

// The patch points into both buffers, which must outlive it.
Patch patch_from_buffers(std::string_view old_text, std::string_view new_text, const char* old_path,
                         const char* new_path) {
  static const int init = git_libgit2_init();
  (void)init;
  git_patch* raw = nullptr;
  if (git_patch_from_buffers(&raw, old_text.data(), old_text.size(), old_path, new_text.data(),
                             new_text.size(), new_path, nullptr) != 0)
    return nullptr;
  return Patch(raw);
}

std::string libgit2_error() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "unknown error";
}

}  // namespace

std::vector<std::string> extract_unified_diff_hunks(std::string_view diff_text) {
  const auto lines = split_keep_newline(diff_text);
  const bool has_header = std::any_of(lines.begin(), lines.end(), is_header_line);
  if (!has_header) {
    std::vector<std::string_view> body;
    for (auto line : lines)
      if (is_diff_line(line)) body.push_back(line);
    if (body.empty()) return {};
    std::string hunk = synthesized_header(body);
    for (auto line : body) hunk += line;
    return {hunk};
  }

  std::vector<std::string> raw;
  std::optional<std::string> open;
  for (auto line : lines) {
    if (is_header_line(line)) {
      if (open) raw.push_back(std::move(*open));
      open = std::string(line);
    } else if (!open) {
      continue;
    } else if (is_diff_line(line)) {
      *open += line;
    } else if (is_no_newline_marker(line)) {
      continue;  // a note about the line before, not the end of the hunk
    } else {
      raw.push_back(std::move(*open));
      open.reset();
    }
  }
  if (open) raw.push_back(std::move(*open));

  std::vector<std::string> hunks;
  for (const auto& hunk : raw) {
    auto hunk_lines = split_keep_newline(hunk);
    if (hunk_lines.size() < 2) continue;
    if (trim_whitespace(hunk_lines.front()) != "@@") {
      hunks.push_back(hunk);
      continue;
    }
    std::vector<std::string_view> body(hunk_lines.begin() + 1, hunk_lines.end());
    std::string rebuilt = synthesized_header(body);
    for (auto line : body) rebuilt += line;
    hunks.push_back(std::move(rebuilt));
  }
  return hunks;
}

std::string concatenate_diff_hunks(std::string_view path, const std::vector<std::string>& hunks) {
  std::string out = "--- a/" + std::string(path) + "\n+++ b/" + std::string(path) + "\n";
  if (hunks.empty()) return out;
  std::string body;
  bool first = true;
  for (const auto& hunk : hunks) {
    for (auto line : split_keep_newline(hunk)) {
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!(line.starts_with("@@ ") || is_diff_line(line))) continue;
      if (!first) body += '\n';
      body += line;
      first = false;
    }
  }
  out += body;
  if (!out.ends_with('\n')) out += '\n';
  return out;
}

std::string normalize_unified_diff(std::string_view path, std::string_view diff_text) {
  return concatenate_diff_hunks(path, extract_unified_diff_hunks(diff_text));
}

std::string create_unified_diff(std::string_view path, std::string_view old_text,
                                std::string_view new_text) {
  const std::string p(path);
  std::string old_storage, new_storage;
  auto patch = patch_from_buffers(ensure_trailing_newline(old_text, old_storage),
                                  ensure_trailing_newline(new_text, new_storage), p.c_str(), p.c_str());
  std::string rendering;
  git_buf buf{};
  if (patch && git_patch_to_buf(&buf, patch.get()) == 0) {
    rendering.assign(buf.ptr, buf.size);
    git_buf_dispose(&buf);
  } else {
    spdlog::error("Unified diff failed: {}", libgit2_error());
  }
  return normalize_unified_diff(path, rendering);
}

std::pair<std::uint64_t, std::uint64_t> compute_line_change_counts(std::string_view old_text,
                                                                    std::string_view new_text) {
  std::string old_storage, new_storage;
  auto patch = patch_from_buffers(ensure_trailing_newline(old_text, old_storage),
                                  ensure_trailing_newline(new_text, new_storage), nullptr, nullptr);
  std::size_t additions = 0, deletions = 0;
  if (!patch || git_patch_line_stats(nullptr, &additions, &deletions, patch.get()) != 0) {
    spdlog::error("Line diff failed: {}", libgit2_error());
    return {0, 0};
  }
  return {additions, deletions};
}

}  // namespace zq::utils
