// The file-extension table shared by the chunker, the skeletons and the
// PageIndex: extension to language id, and to the tree-sitter grammar built
// into the program (13 of them; most ids have none). Pure; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct TSLanguage;

namespace zq::services::code_chunker {

// `ext` without the dot, already lower-cased; "unknown" for anything else.
std::string_view detect_language_id(std::string_view ext);

// The grammar for `ext` (same form), or null. Keyed by extension, not by id:
// every TypeScript extension gets the TSX grammar.
const TSLanguage* get_tree_sitter_language(std::string_view ext);

// The extension of `path` lower-cased, without the dot; empty when it
// has none or it is not valid UTF-8.
std::string lower_extension(const std::filesystem::path& path);

}  // namespace zq::services::code_chunker
