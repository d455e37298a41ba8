/*
 * Maps a file extension to a language id and, for some languages, to a compiled-in tree-sitter
 * grammar. Both lookups scan one constant table, so they agree on which extensions are known. They
 * expect the form that lower_extension produces, lower case and without the dot, and a path should
 * go through it first. Nothing here changes at run time.
 */
#include "services/knowledge/code_chunker/language.h"

#include <tree_sitter/api.h>

#include <array>
#include <utility>

#include "utils/text/text.h"

extern "C" {
// Entry points of the generated grammar parsers, which are C code: without C linkage the names
// would be mangled and fail to link.
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_tsx();
}

namespace zq::services::code_chunker {

namespace {

// One extension. The views refer to string literals and so stay valid for the whole run.
struct LanguageRow {
  std::string_view ext;
  std::string_view id;
  // Null when the language has an id but no grammar. It is a function, not the grammar itself, so
  // the table can be a compile-time constant.
  const TSLanguage* (*grammar)();
};

// Extensions must be lower case and unique, since the first match wins. The ids are also the keys
// of the symbol tables: a new spelling there would silently switch that language to matching by
// substring.
constexpr std::array language_rows{
    LanguageRow{"c", "c", tree_sitter_c},
    LanguageRow{"h", "c", tree_sitter_c},
    LanguageRow{"cc", "cpp", tree_sitter_cpp},
    LanguageRow{"cpp", "cpp", tree_sitter_cpp},
    LanguageRow{"hpp", "cpp", tree_sitter_cpp},
    LanguageRow{"cxx", "cpp", tree_sitter_cpp},
    LanguageRow{"hxx", "cpp", tree_sitter_cpp},
    LanguageRow{"rs", "rust", tree_sitter_rust},
    LanguageRow{"ts", "typescript", tree_sitter_tsx},
    LanguageRow{"tsx", "typescript", tree_sitter_tsx},
    LanguageRow{"mts", "typescript", tree_sitter_tsx},
    LanguageRow{"cts", "typescript", tree_sitter_tsx},
    LanguageRow{"js", "javascript", tree_sitter_javascript},
    LanguageRow{"jsx", "javascript", tree_sitter_javascript},
    LanguageRow{"py", "python", tree_sitter_python},
    LanguageRow{"pyi", "python", tree_sitter_python},
    LanguageRow{"go", "go", tree_sitter_go},
    LanguageRow{"rb", "ruby", tree_sitter_ruby},
    LanguageRow{"sh", "bash", tree_sitter_bash},
    LanguageRow{"zsh", "bash", tree_sitter_bash},
    LanguageRow{"bash", "bash", tree_sitter_bash},
    LanguageRow{"css", "css", tree_sitter_css},
    LanguageRow{"scss", "css", tree_sitter_css},
    LanguageRow{"java", "java", tree_sitter_java},
    LanguageRow{"html", "html", tree_sitter_html},
    LanguageRow{"json", "json", tree_sitter_json},
    LanguageRow{"kt", "kotlin", nullptr},
    LanguageRow{"kts", "kotlin", nullptr},
    LanguageRow{"tf", "hcl", nullptr},
    LanguageRow{"hcl", "hcl", nullptr},
    LanguageRow{"cs", "csharp", nullptr},
    LanguageRow{"ex", "elixir", nullptr},
    LanguageRow{"exs", "elixir", nullptr},
    LanguageRow{"erl", "erlang", nullptr},
    LanguageRow{"hs", "haskell", nullptr},
    LanguageRow{"sql", "sql", nullptr},
    LanguageRow{"php", "php", nullptr},
    LanguageRow{"lua", "lua", nullptr},
    LanguageRow{"r", "r", nullptr},
    LanguageRow{"yaml", "yaml", nullptr},
    LanguageRow{"yml", "yaml", nullptr},
    LanguageRow{"toml", "toml", nullptr},
    LanguageRow{"swift", "swift", nullptr},
    LanguageRow{"scala", "scala", nullptr},
    LanguageRow{"dockerfile", "dockerfile", nullptr},
};

// Exact comparison, so "RS" or ".rs" finds nothing. The result points into the static table and is
// not to be freed.
const LanguageRow* language_row(std::string_view ext) {
  for (const auto& row : language_rows)
    if (row.ext == ext) return &row;
  return nullptr;
}

}  // namespace

std::string_view detect_language_id(std::string_view ext) {
  const auto* row = language_row(ext);
  return row ? row->id : "unknown";
}

const TSLanguage* get_tree_sitter_language(std::string_view ext) {
  const auto* row = language_row(ext);
  // Null has two causes, an unknown extension and a row without a grammar. "kt" gives null here
  // but "kotlin" as its id.
  return row && row->grammar ? row->grammar() : nullptr;
}

std::string lower_extension(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  // Also covers dot files: the standard library sees no extension in ".bashrc". For "a.tar.gz" it
  // gives just ".gz".
  if (ext.empty()) return {};
  ext.erase(0, 1);
  // Checked before the Unicode lower-casing, so that step gets well-formed text.
  if (!utils::is_valid_utf8(ext)) return {};
  return utils::to_lower_unicode(ext);
}

}  // namespace zq::services::code_chunker
