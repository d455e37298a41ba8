/*
 * Splits file contents into chunks with line ranges and hashes, choosing the method by file
 * extension. Documents and configuration files are cut into overlapping windows of whole lines.
 * Code is parsed into a syntax tree, and its top-level declarations become named chunks that also
 * take in the lines around them; a declaration over the size limit is cut into windows, as is a
 * file without recognised declarations. Rows are zero-based inside and become one-based lines when
 * a chunk is made.
 */
#include "services/knowledge/code_chunker/chunker.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "services/knowledge/code_chunker/language.h"
#include "services/knowledge/code_chunker/symbols.h"
#include "services/knowledge/code_chunker/syntax_tree.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::code_chunker {

namespace {

// Entries are compared with lower_extension(path), so they are written in lower case without a
// dot.
constexpr std::array<std::string_view, 5> chunker_document_exts{"md", "mdx", "txt", "rst", "adoc"};
constexpr std::array<std::string_view, 10> chunker_config_exts{"yaml", "yml",  "toml", "json", "json5",
                                                               "ini",  "cfg",  "conf", "env",  "properties"};
// Lines that join the declaration below them: blank, comment, attribute, decorator.
constexpr std::array<std::string_view, 6> chunker_lead_in_starts{"//", "#", "*", "@", "/*", "*/"};
// At most this many such lines.
constexpr std::size_t chunker_lead_in_max = 5;

template <std::size_t N>
bool chunker_one_of(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Puts a line feed between lines but none after the last, so "a" and "b" give "a\nb".
std::string chunker_join(const std::string_view* first, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += first[i].size() + 1;
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out.push_back('\n');
    out.append(first[i]);
  }
  return out;
}

CodeChunk chunker_make(std::size_t start_row, std::size_t end_row, std::string text, std::string_view language,
                       const std::optional<std::string>& name, const std::optional<std::string>& type) {
  CodeChunk chunk;
  chunk.start_line = start_row + 1;
  chunk.end_line = end_row + 1;
  // The hash has to be taken before the text is moved from.
  chunk.hash = utils::sha256_hex(text);
  chunk.text = std::move(text);
  chunk.language = std::string(language);
  chunk.symbol_name = name;
  chunk.symbol_type = type;
  return chunk;
}

// A recognised declaration as the tree reports it; both rows are inclusive.
struct ChunkerSegment {
  std::optional<std::string> name;
  std::string type;
  std::size_t start_row = 0;
  std::size_t end_row = 0;
};

// A range of rows, both inclusive, that is to become one or more chunks. Name and type stay empty
// for the text above the first declaration.
struct ChunkerSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<std::string> name;
  std::optional<std::string> type;
};

// The test looks at the first characters alone, so a preprocessor line such as "#include" counts
// as lead-in too.
bool chunker_is_lead_in(std::string_view line) {
  auto t = utils::trim_whitespace(line);
  if (t.empty()) return true;
  return std::any_of(chunker_lead_in_starts.begin(), chunker_lead_in_starts.end(),
                     [&](std::string_view p) { return t.starts_with(p); });
}

// Climbs from a declaration's row over the lines that belong to it and returns the first of them.
// For row 8 the floor is 3; if rows 6 and 7 are comments and row 5 is code, the result is 6.
std::size_t chunker_lead_in(const std::vector<std::string_view>& lines, std::size_t row) {
  std::size_t floor = row > chunker_lead_in_max ? row - chunker_lead_in_max : 0;
  while (row > floor && row - 1 < lines.size() && chunker_is_lead_in(lines[row - 1])) --row;
  return row;
}

std::vector<CodeChunk> chunker_whole_file(std::string_view content, std::size_t budget, std::size_t overlap,
                                          std::string_view language) {
  if (utils::trim_whitespace(content).empty()) return {};
  return line_windows(split_lines(content), 0, budget, overlap, language);
}

// Widens the declarations into spans, then turns the spans into chunks. The segments must be in
// source order and not empty, since front() is read unchecked.
std::vector<CodeChunk> chunker_segments(std::string_view content, const std::vector<ChunkerSegment>& segments,
                                        std::string_view language) {
  auto lines = split_lines(content);
  const std::size_t n = lines.size();
  std::vector<ChunkerSpan> spans;
  std::size_t first_lead = chunker_lead_in(lines, segments.front().start_row);
  if (first_lead > 0) spans.push_back({0, first_lead - 1, std::nullopt, std::nullopt});
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const auto& seg = segments[k];
    std::size_t start = chunker_lead_in(lines, seg.start_row);
    // Keeps spans from overlapping when a declaration starts on a row the previous span already
    // covers.
    if (!spans.empty() && spans.back().end >= start) start = spans.back().end + 1;
    std::size_t end = 0;
    // A span runs up to the next declaration's lead-in, so loose code in between stays with the
    // declaration above it. One ending at row 10, followed by a lead-in at row 18, gets end 17.
    if (k + 1 < segments.size()) {
      std::size_t next_lead = chunker_lead_in(lines, segments[k + 1].start_row);
      end = std::max(seg.end_row, next_lead > 0 ? next_lead - 1 : 0);
    } else {
      end = std::max(seg.end_row, n - 1);
    }
    // A declaration whose rows were used up by the span before it is dropped.
    if (end >= start) spans.push_back({start, end, seg.name, seg.type});
  }

  std::vector<CodeChunk> chunks;
  for (const auto& span : spans) {
    std::size_t last = std::min(span.end, n - 1);
    if (span.start > last) continue;
    std::size_t count = last - span.start + 1;
    auto text = chunker_join(&lines[span.start], count);
    if (text.size() > kCodeWindowBytes) {
      std::vector<std::string_view> part(lines.begin() + static_cast<std::ptrdiff_t>(span.start),
                                         lines.begin() + static_cast<std::ptrdiff_t>(last + 1));
      // Passing span.start as the base row keeps line numbers relative to the file, and each
      // window repeats the symbol's name and type.
      auto windows = line_windows(part, span.start, kCodeWindowBytes, kCodeOverlapBytes, language, span.name,
                                  span.type);
      std::move(windows.begin(), windows.end(), std::back_inserter(chunks));
    } else {
      chunks.push_back(chunker_make(span.start, span.end, std::move(text), language, span.name, span.type));
    }
  }
  return chunks;
}

}  // namespace

// Returns views into text, which has to outlive them. "a\n" gives "a" and an empty last line,
// empty text gives one empty line, and a carriage return stays on its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (;;) {
    auto nl = text.find('\n', begin);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, nl - begin));
    begin = nl + 1;
  }
}

// Fills windows greedily with whole lines, each costing its length plus one for the line feed.
// Lines are never cut, so one longer than the budget still goes in and the budget isn't a hard
// limit.
std::vector<CodeChunk> line_windows(const std::vector<std::string_view>& lines, std::size_t base_row,
                                    std::size_t budget, std::size_t overlap, std::string_view language,
                                    const std::optional<std::string>& symbol_name,
                                    const std::optional<std::string>& symbol_type) {
  std::vector<CodeChunk> chunks;
  // The window is lines[first, first + count).
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t size = 0;
  auto emit = [&] {
    chunks.push_back(chunker_make(base_row + first, base_row + first + count - 1,
                                  chunker_join(&lines[first], count), language, symbol_name, symbol_type));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t len = lines[i].size() + 1;
    // The count check avoids emitting an empty window when a single line is over budget.
    if (count > 0 && size + len > budget) {
      emit();
      if (overlap == 0) {
        first += count;
        count = 0;
        size = 0;
      } else {
        std::size_t kept = 0;
        std::size_t sum = 0;
        // Carries whole lines from the end until they reach the overlap. With budget 10, overlap 3
        // and lines of 3 bytes (cost 4), two lines fill a window; the third would make 12, so the
        // window is emitted and its last line, 4 bytes, starts the next.
        while (kept < count && sum < overlap) {
          sum += lines[first + count - 1 - kept].size() + 1;
          ++kept;
        }
        first += count - kept;
        count = kept;
        size = sum;
      }
    }
    if (count == 0) first = i;
    ++count;
    size += len;
  }
  // The loop emits just when a further line doesn't fit, so the last window is still pending here.
  if (count > 0) emit();
  return chunks;
}

ChunkResult chunk_auto(std::string_view content, const std::filesystem::path& path) {
  return chunk_auto_with(content, path, get_tree_sitter_language(lower_extension(path)));
}

// Takes the grammar as an argument, while chunk_auto() looks it up by extension. Blank content
// gives no chunks and no language.
ChunkResult chunk_auto_with(std::string_view content, const std::filesystem::path& path, const TSLanguage* grammar) {
  if (utils::trim_whitespace(content).empty()) return ChunkResult{"code", std::nullopt, {}};
  auto ext = lower_extension(path);
  if (chunker_one_of(chunker_document_exts, ext))
    return ChunkResult{"markdown", std::nullopt,
                       chunker_whole_file(content, kDocWindowBytes, kDocOverlapBytes, "markdown")};
  std::string language(detect_language_id(ext));
  // Configuration files share the document window sizes and the "markdown" kind but keep their
  // detected language.
  if (chunker_one_of(chunker_config_exts, ext))
    return ChunkResult{"markdown", language,
                       chunker_whole_file(content, kDocWindowBytes, kDocOverlapBytes, language)};

  ChunkResult result{"code", language, {}};
  auto tree = SyntaxTree::parse(grammar, content);
  std::vector<ChunkerSegment> segments;
  if (tree) {
    tree->for_each_top_level([&](TSNode node) {
      auto type = classify_node(ts_node_type(node), language);
      // Nodes that aren't classified, such as loose statements, make no segment; their rows fall
      // into a neighbouring span.
      if (!type) return;
      segments.push_back({extract_symbol_name(node, content), std::string(*type), ts_node_start_point(node).row,
                          ts_node_end_point(node).row});
    });
  }
  result.chunks = segments.empty() ? chunker_whole_file(content, kCodeWindowBytes, kCodeOverlapBytes, language)
                                   : chunker_segments(content, segments, language);
  return result;
}

// Files that can't be read or aren't valid UTF-8 are skipped without an error, so the result may
// be shorter than the input and has to be matched by file_path, not by position.
std::vector<FileChunkResult> chunk_files_batch(const std::filesystem::path& root,
                                               const std::vector<std::string>& relative_paths) {
  std::vector<FileChunkResult> results;
  for (const auto& rel : relative_paths) {
    // A path that leads out of the root is left out like a missing file.
    auto path = utils::join_inside(root, rel);
    if (!path) continue;
    auto text = utils::read_file(*path);
    if (!text || !utils::is_valid_utf8(*text)) continue;
    std::error_code ec;
    auto size = std::filesystem::file_size(*path, ec);
    if (ec) continue;
    FileChunkResult file;
    file.file_path = rel;
    file.file_hash = utils::sha256_hex(*text);
    file.file_size = size;
    // The relative path is enough, because chunking uses it just for its extension.
    file.chunk_result = chunk_auto(*text, rel);
    results.push_back(std::move(file));
  }
  return results;
}

}  // namespace zq::services::code_chunker
