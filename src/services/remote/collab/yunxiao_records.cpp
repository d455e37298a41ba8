/*
 * Reads replies that come in more than one shape by trying one form and then the next. The first
 * attempt's error is dropped, so a bad element in a bare array is reported as a mismatch with the
 * object form.
 */
#include "services/remote/collab/yunxiao_records.h"

namespace zq::services::collab {

namespace {

struct YunxiaoStatusObject {
  std::string name;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "variant StatusField::Object";
};
BOOST_DESCRIBE_STRUCT(YunxiaoStatusObject, (), (name))

}  // namespace

std::expected<YunxiaoSearchPage, std::string> parse_yunxiao_response(std::string_view body) {
  if (auto items = utils::json::from_json<std::vector<YunxiaoWorkitem>>(body)) {
    // Counted before the move: braces evaluate left to right, so `items->size()` inside them would
    // see an emptied vector.
    const auto total = static_cast<std::int64_t>(items->size());
    return YunxiaoSearchPage{std::move(*items), total};
  }
  auto object = utils::json::from_json<YunxiaoWorkitemsResponseObject>(body);
  if (!object) return std::unexpected(object.error().to_string());
  return YunxiaoSearchPage{std::move(object->result), object->totalCount};
}

std::expected<std::vector<YunxiaoSprintInfo>, std::string> parse_yunxiao_sprints(std::string_view body) {
  if (auto sprints = utils::json::from_json<std::vector<YunxiaoSprintInfo>>(body)) return std::move(*sprints);
  auto object = utils::json::from_json<YunxiaoSprintsResponse>(body);
  if (!object) return std::unexpected(object.error().to_string());
  // When both lists are empty or absent the answer is an empty list, not an error.
  return object->sprints.empty() ? std::move(object->result) : std::move(object->sprints);
}

}  // namespace zq::services::collab

namespace zq::utils::json {

services::collab::StatusField Codec<services::collab::StatusField>::read(const Node& n, ReadContext& ctx) {
  // This attempt is not given `ctx`, so its failure leaves the string form still to be tried.
  if (auto object = from_node<services::collab::YunxiaoStatusObject>(n)) return {std::move(object->name)};
  if (n.kind == Node::Kind::string) return {n.string};
  ctx.fail("data did not match any variant of untagged enum StatusField");
}

}  // namespace zq::utils::json
