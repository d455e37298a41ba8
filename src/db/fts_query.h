// The FTS5 match expression of a user's search text: every word (split at
// Unicode white space) a quoted phrase without its own double quotes, the
// phrases joined by one space, so they are AND-ed and no FTS5 operator,
// column filter or prefix mark the user typed takes effect. Pure.
#pragma once

#include <string>
#include <string_view>

namespace zq::db {

std::string fts5_phrase_query(std::string_view query);

}  // namespace zq::db
