// The code chunker: a file's text cut into chunks of whole lines, each with
// its SHA-256, along the top-level declarations of a tree-sitter parse or, for
// documents, configuration files and code without a grammar, into overlapping
// line windows. The records are the reply of the memory chunk-batch route.
// Pure functions; each call owns its parser and tree; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace zq::services::code_chunker {

struct CodeChunk {
  std::uint64_t start_line = 0;  // 1-based
  std::uint64_t end_line = 0;    // 1-based, inclusive
  std::string text;              // the lines joined with "\n"
  std::string hash;              // SHA-256 hex of `text`
  std::string language;
  std::optional<std::string> symbol_name;
  std::optional<std::string> symbol_type;

  bool operator==(const CodeChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodeChunk, (), (start_line, end_line, text, hash, language, symbol_name, symbol_type))

struct ChunkResult {
  std::string chunk_type;  // "code" or "markdown"
  std::optional<std::string> language;
  std::vector<CodeChunk> chunks;
};
BOOST_DESCRIBE_STRUCT(ChunkResult, (), (chunk_type, language, chunks))

struct FileChunkResult {
  std::string file_path;  // as the caller gave it
  std::string file_hash;  // SHA-256 hex of the whole text
  std::uint64_t file_size = 0;
  ChunkResult chunk_result;
};
BOOST_DESCRIBE_STRUCT(FileChunkResult, (), (file_path, file_hash, file_size, chunk_result))

// Byte budgets of one window and of the overlap carried into the next.
inline constexpr std::size_t kCodeWindowBytes = 2400;
inline constexpr std::size_t kCodeOverlapBytes = 160;
inline constexpr std::size_t kDocWindowBytes = 1600;
inline constexpr std::size_t kDocOverlapBytes = 320;

// `path` is used only for its extension.
ChunkResult chunk_auto(std::string_view content, const std::filesystem::path& path);
// The same with `grammar` in place of the table's grammar (null for none).
ChunkResult chunk_auto_with(std::string_view content, const std::filesystem::path& path, const TSLanguage* grammar);

// The files of `relative_paths` under `root`, in input order; a file that is
// missing, unreadable or not UTF-8 is left out.
std::vector<FileChunkResult> chunk_files_batch(const std::filesystem::path& root,
                                               const std::vector<std::string>& relative_paths);

// The text split at every "\n" (a text ending in "\n" has a last empty line);
// the views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// Line windows of `lines`, numbered from `base_row` (0-based): consecutive
// whole lines up to `budget` bytes (a line counts its length + 1), each next
// window starting with the tail of at least `overlap` bytes of the previous.
std::vector<CodeChunk> line_windows(const std::vector<std::string_view>& lines, std::size_t base_row,
                                    std::size_t budget, std::size_t overlap, std::string_view language,
                                    const std::optional<std::string>& symbol_name = std::nullopt,
                                    const std::optional<std::string>& symbol_type = std::nullopt);

}  // namespace zq::services::code_chunker
