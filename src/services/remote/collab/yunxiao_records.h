// The Yunxiao open API's wire records: the work items and sprints it answers
// with, read strictly (one unreadable element spoils the whole reply), and
// the two request bodies of the write-back. Pure; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json/record.h"

namespace zq::services::collab {

// A work item's status: an object with a `name`, or a bare string; `name`
// is the display name either way.
struct StatusField {
  std::string name;
};

struct YunxiaoWorkitem {
  std::string id;
  std::string subject;
  std::optional<std::string> description;
  std::optional<std::int64_t> gmtCreate;  // read and not used
  std::optional<StatusField> status;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "YunxiaoWorkitem";
};
BOOST_DESCRIBE_STRUCT(YunxiaoWorkitem, (), (id, subject, description, gmtCreate, status))

// The object form of a search reply.
struct YunxiaoWorkitemsResponseObject {
  std::vector<YunxiaoWorkitem> result;  // absent: none
  std::int64_t totalCount = 0;          // absent: 0; not checked against `result`
  static constexpr std::array json_optional_keys{std::string_view("result"), std::string_view("totalCount")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "YunxiaoWorkitemsResponseObject";
};
BOOST_DESCRIBE_STRUCT(YunxiaoWorkitemsResponseObject, (), (result, totalCount))

using YunxiaoKeyAlias = std::pair<std::string_view, std::string_view>;  // {second name, key}

struct YunxiaoSprintInfo {
  std::string sprint_id;  // also read as `id`, `sprintId` or `identifier`; two of them are a duplicate
  std::string name;
  std::optional<std::string> status;
  static constexpr std::array json_aliases{YunxiaoKeyAlias{"id", "sprint_id"}, YunxiaoKeyAlias{"sprintId", "sprint_id"},
                                           YunxiaoKeyAlias{"identifier", "sprint_id"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "YunxiaoSprintInfo";
};
BOOST_DESCRIBE_STRUCT(YunxiaoSprintInfo, (), (sprint_id, name, status))

struct YunxiaoSprintsResponse {
  std::vector<YunxiaoSprintInfo> sprints;  // absent: none
  std::vector<YunxiaoSprintInfo> result;   // absent: none
  static constexpr std::array json_optional_keys{std::string_view("sprints"), std::string_view("result")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "YunxiaoSprintsResponse";
};
BOOST_DESCRIBE_STRUCT(YunxiaoSprintsResponse, (), (sprints, result))

struct UpdateRequest {
  std::string fieldIdentifier;
  std::string value;
};
BOOST_DESCRIBE_STRUCT(UpdateRequest, (), (fieldIdentifier, value))

struct CommentRequest {
  std::string content;
  std::string format;
};
BOOST_DESCRIBE_STRUCT(CommentRequest, (), (content, format))

struct YunxiaoSearchPage {
  std::vector<YunxiaoWorkitem> items;
  std::int64_t total = 0;
};

// A search reply: a bare array (its length the total), else the object form;
// the reader's error of the object form when neither reads.
std::expected<YunxiaoSearchPage, std::string> parse_yunxiao_response(std::string_view body);

// A sprint-list reply: a bare array, else the object form's `sprints` when
// not empty, else its `result`; the reader's error of the object form when
// neither reads.
std::expected<std::vector<YunxiaoSprintInfo>, std::string> parse_yunxiao_sprints(std::string_view body);

}  // namespace zq::services::collab

namespace zq::utils::json {
template <>
struct Codec<services::collab::StatusField> {
  static services::collab::StatusField read(const Node& n, ReadContext& ctx);
};
}  // namespace zq::utils::json
