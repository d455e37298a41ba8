// The records of file search: the query of the search routes, which entries a
// search may offer, and one ranked hit. Plain values.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zq::services::file_search {

// "taskform" leaves out what git ignores; "settings" offers it too.
enum class SearchMode { taskform, settings };
BOOST_DESCRIBE_ENUM(SearchMode, taskform, settings)

// In ranking order: a hit on the file name beats one on its directory's name,
// which beats one elsewhere in the path.
enum class SearchMatchType { FileName, DirectoryName, FullPath };
BOOST_DESCRIBE_ENUM(SearchMatchType, FileName, DirectoryName, FullPath)

struct SearchQuery {
  std::string q;
  SearchMode mode = SearchMode::taskform;
  static constexpr std::array<std::string_view, 1> json_optional_keys{"mode"};
};
BOOST_DESCRIBE_STRUCT(SearchQuery, (), (q, mode))

struct SearchResult {
  std::string path;  // relative to the repository root, "/"-separated, as cased on disk
  bool is_file = false;
  SearchMatchType match_type = SearchMatchType::FileName;
  std::int64_t score = 0;
  bool operator==(const SearchResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(SearchResult, (), (path, is_file, match_type, score))

}  // namespace zq::services::file_search
