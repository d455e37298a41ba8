/*
 * Picks names, paths and single values out of manifest text by looking at one trimmed line at a
 * time. The single-value readers return at the first line that answers, while the list readers
 * find an opening line and then gather entries from it or from the lines after it. Shared helpers
 * trim, split at commas and remove quotes, and they work on views; text is copied into strings
 * only for the result. Nothing is reported as malformed: a key that is not found gives an empty
 * optional or list.
 */
#include "services/knowledge/knowledge_graph/manifest_lines.h"

#include "services/knowledge/code_chunker/chunker.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph {

namespace {

std::string_view manifest_trim(std::string_view s) { return utils::trim_whitespace(s); }

// Every leading and trailing `quote` removed.
std::string_view manifest_strip(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

// Double quotes go first, so a value in double quotes around single ones loses both, while one in
// single quotes around double ones keeps the double.
std::string_view manifest_unquote(std::string_view s) { return manifest_strip(manifest_strip(s, '"'), '\''); }

// Appends to `out` without clearing it. The text "a", "b", gives a and b: the empty piece after
// the last comma is dropped. Single quotes are removed only on request, as TOML has such strings
// and JSON does not.
void manifest_split_entries(std::string_view inner, std::vector<std::string>& out, bool single_quotes) {
  std::size_t begin = 0;
  for (;;) {
    auto comma = inner.find(',', begin);
    auto piece = manifest_trim(inner.substr(begin, comma == std::string_view::npos ? std::string_view::npos
                                                                                    : comma - begin));
    // Trimming has to come before this, since quotes are removed only at the very ends of the
    // piece.
    piece = single_quotes ? manifest_unquote(piece) : manifest_strip(piece, '"');
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) return;
    begin = comma + 1;
  }
}

}  // namespace

// For the key name, the line name = "core" gives core. Section headers are not considered, so the
// first fitting line in the text wins; an empty value comes back as an empty string, not as
// nullopt.
std::optional<std::string> toml_value(std::string_view text, std::string_view key) {
  for (auto raw : code_chunker::split_lines(text)) {
    auto line = manifest_trim(raw);
    if (!line.starts_with(key)) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto rest = line.substr(eq + 1);
    auto value = manifest_trim(rest.substr(0, rest.find('=')));
    return std::string(manifest_unquote(value));
  }
  return std::nullopt;
}

std::optional<std::string> json_string_value(std::string_view text, std::string_view key) {
  // With the quotes included, a search for name does not stop at "names" or "filename".
  std::string quoted = "\"" + std::string(key) + "\"";
  for (auto raw : code_chunker::split_lines(text)) {
    auto line = manifest_trim(raw);
    auto at = line.find(quoted);
    if (at == std::string_view::npos) continue;
    auto after = line.substr(at + quoted.size());
    auto colon = after.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto value = manifest_trim(after.substr(colon + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    // For "name": "web", the text left here is web followed by a quote and a comma, and the cut at
    // the quote leaves web.
    value = value.substr(0, value.find('"'));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::vector<std::string> cargo_members(std::string_view text) {
  std::vector<std::string> members;
  auto lines = code_chunker::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = manifest_trim(lines[i]);
    // The line must begin with the word, so default-members is passed over.
    if (!line.starts_with("members") || line.find('[') == std::string_view::npos) continue;
    auto open = line.find('[');
    auto close = line.find(']');
    if (close != std::string_view::npos) {
      if (close > open) manifest_split_entries(line.substr(open + 1, close - open - 1), members, true);
      return members;
    }
    // Starts at the line after the opening one and runs to the closing bracket, or to the end of
    // the text if there is none.
    for (++i; i < lines.size(); ++i) {
      auto entry = manifest_trim(lines[i]);
      // The closing line may still hold an entry: "crates/c"] is cut at the bracket and gives
      // crates/c.
      bool last = entry.find(']') != std::string_view::npos;
      if (last) entry = entry.substr(0, entry.rfind(']'));
      while (!entry.empty() && entry.back() == ',') entry.remove_suffix(1);
      // The trailing comma is already gone at this point; otherwise it would hide the closing
      // quote from the strip.
      entry = manifest_unquote(manifest_trim(entry));
      if (!entry.empty()) members.emplace_back(entry);
      if (last) break;
    }
    return members;
  }
  return members;
}

std::vector<std::string> cargo_dependencies(std::string_view text) {
  std::vector<std::string> names;
  bool inside = false;
  for (auto raw : code_chunker::split_lines(text)) {
    auto line = manifest_trim(raw);
    // These headers also begin with "[", so they must be tested before the general check below,
    // which would switch the section off.
    if (line == "[dependencies]" || line == "[dev-dependencies]" || line.starts_with("[dependencies.")) {
      inside = true;
      continue;
    }
    if (line.starts_with("[")) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    // Cut at the first "=", so serde = { version = "1" } gives serde; a line without "=" is taken
    // whole.
    auto name = manifest_trim(line.substr(0, line.find('=')));
    if (!name.empty() && !name.starts_with("#")) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> package_workspaces(std::string_view text) {
  std::vector<std::string> entries;
  auto lines = code_chunker::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = manifest_trim(lines[i]);
    // The key and the opening bracket must be on the same line for the array to be found.
    if (line.find("\"workspaces\"") == std::string_view::npos || line.find('[') == std::string_view::npos) continue;
    auto open = line.find('[');
    auto close = line.rfind(']');
    if (close != std::string_view::npos) {
      if (close > open) manifest_split_entries(line.substr(open + 1, close - open - 1), entries, false);
      return entries;
    }
    for (++i; i < lines.size(); ++i) {
      auto entry = manifest_trim(lines[i]);
      if (entry.find(']') != std::string_view::npos) break;
      // The comma is removed before the quotes, or the closing quote would not be at the end of
      // the entry.
      if (entry.ends_with(",")) entry.remove_suffix(1);
      entry = manifest_strip(manifest_trim(entry), '"');
      if (!entry.empty()) entries.emplace_back(entry);
    }
    return entries;
  }
  return entries;
}

std::vector<std::string> pnpm_packages(std::string_view text) {
  std::vector<std::string> entries;
  auto lines = code_chunker::split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && manifest_trim(lines[i]) != "packages:") ++i;
  // If the key was not found, i is already past the last line, so the loop does not run and the
  // list stays empty.
  for (++i; i < lines.size(); ++i) {
    auto line = manifest_trim(lines[i]);
    if (line.empty() || line.starts_with("#")) continue;
    // Blank and comment lines may stand between items, but the first line of another kind, such as
    // the next key, ends the list.
    if (!line.starts_with("- ")) break;
    auto entry = manifest_strip(manifest_strip(manifest_trim(line.substr(2)), '\''), '"');
    if (!entry.empty()) entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace zq::services::knowledge_graph
