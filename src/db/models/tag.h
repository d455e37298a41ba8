// Tags: named, reusable prompt snippets (table `tags`), their request bodies,
// the listing's search filter and the tag queries. Records are plain values;
// the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct CreateTag {
  std::string tag_name;
  std::string content;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateTag, (), (tag_name, content))

// Absent and null both keep the stored value.
struct UpdateTag {
  std::optional<std::string> tag_name;
  std::optional<std::string> content;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateTag, (), (tag_name, content))

struct Tag {
  utils::Uuid id;
  std::string tag_name;  // no blank (the table refuses one)
  std::string content;   // never empty
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // By name, compared byte by byte.
  static std::expected<std::vector<Tag>, DbError> find_all(Executor ex);
  static std::expected<std::optional<Tag>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<Tag, DbError> create(Executor ex, const utils::Uuid& id, const CreateTag& data);
  // Merges the body over the stored tag and always moves `updated_at`;
  // RowNotFound when there is no such tag.
  static std::expected<Tag, DbError> update(Executor ex, const utils::Uuid& id, const UpdateTag& data);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id);
};
BOOST_DESCRIBE_STRUCT(Tag, (), (id, tag_name, content, created_at, updated_at))

// The tags whose lower-cased name contains the lower-cased search text, in the
// order given; an empty search keeps them all.
std::vector<Tag> filter_tags(std::vector<Tag> tags, std::string_view search);

}  // namespace zq::db::models
