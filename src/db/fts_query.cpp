/*
 * Walks the query once by byte offset, skipping blanks and quoting each word; empty or blank input
 * gives an empty string.
 */
#include "db/fts_query.h"

#include "utils/text/text.h"

namespace zq::db {

std::string fts5_phrase_query(std::string_view query) {
  std::string out;
  std::size_t i = 0;
  while (i < query.size()) {
    if (const std::size_t blank = utils::whitespace_length_at(query, i)) {
      i += blank;
      continue;
    }
    std::string word;
    while (i < query.size() && utils::whitespace_length_at(query, i) == 0) {
      // For example, say "hi" becomes "say" "hi", and a lone quote becomes the empty phrase "".
      if (query[i] != '"') word.push_back(query[i]);
      ++i;
    }
    if (!out.empty()) out.push_back(' ');
    out += '"' + word + '"';
  }
  return out;
}

}  // namespace zq::db
