/*
 * Pins how the two reply parsers, parse_yunxiao_response and parse_yunxiao_sprints, turn JSON text
 * into records or an error string. The tests feed literal bodies straight to a parser and compare
 * item counts, field values or error text, with no network or database involved. Both accepted
 * shapes are covered, a bare array and an object wrapping one, along with malformed bodies close
 * to them.
 */
#include "services/remote/collab/yunxiao_records.h"

#include <gtest/gtest.h>

namespace zq::services::collab {
namespace {

TEST(YunxiaoRecords, SearchRepliesReadAsABareArrayOrTheObjectForm) {
  // The null description and the extra gmtCreate key show, in the cases built from this item, that
  // neither stops the parse.
  const std::string item = R"({"id":"w1","subject":"s","description":null,"gmtCreate":1700000000000})";
  const struct {
    std::string body;
    std::optional<std::size_t> items;  // none: unreadable
    // For a bare array this is its length, 3 for three items. For the object form it is totalCount
    // as sent, 40 beside a single item, or 0 when the key is absent.
    std::int64_t total;
    // Compared as a prefix, so a case may pin only the start of a message.
    std::string error;
  } cases[] = {
      {"[" + item + "," + item + "," + item + "]", 3, 3, ""},
      {R"({"result":[)" + item + "," + item + "]}", 2, 0, ""},
      {R"({"totalCount":7})", 0, 7, ""},
      {R"({"result":[)" + item + R"(],"totalCount":40,"other":1})", 1, 40, ""},
      {"[]", 0, 0, ""},
      {R"([["w","s",null,null,"Doing"]])", 1, 1, ""},
      // A bare array that does not read is then read as the object form, whose error is reported.
      {R"([{"id":"w1"}])", std::nullopt, 0, "[0]: invalid type: map, expected a sequence"},
      {R"({"result":[{"id":"w1"}]})", std::nullopt, 0, "result[0]: missing field `subject`"},
      {R"({"result":[{"id":"w1","subject":"s","status":3}]})", std::nullopt, 0,
       "result[0].status: data did not match any variant of untagged enum StatusField"},
      {R"({"result":null})", std::nullopt, 0, "result: invalid type: null"},
      {R"({"result":[]} x)", std::nullopt, 0, ""},
      {"5", std::nullopt, 0, "invalid type: integer `5`, expected struct YunxiaoWorkitemsResponseObject"},
  };
  for (const auto& c : cases) {
    auto page = parse_yunxiao_response(c.body);
    // Both sides must agree before either is read: *c.items needs a value when the page parsed,
    // and page.error() needs a failure.
    ASSERT_EQ(page.has_value(), c.items.has_value()) << c.body;
    if (page) {
      EXPECT_EQ(page->items.size(), *c.items) << c.body;
      EXPECT_EQ(page->total, c.total) << c.body;
    } else {
      EXPECT_TRUE(page.error().starts_with(c.error)) << page.error();
    }
  }
}

TEST(YunxiaoRecords, AStatusIsAnObjectWithANameOrABareString) {
  auto page = parse_yunxiao_response(
      R"([{"id":"a","subject":"s","status":{"name":"进行中","id":"100","extra":true}},)"
      R"({"id":"b","subject":"s","status":"进行中"},{"id":"c","subject":"s","status":null},{"id":"d","subject":"s"}])");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->items.size(), 4u);
  EXPECT_EQ(page->items[0].status->name, "进行中");
  EXPECT_EQ(page->items[1].status->name, "进行中");
  // A null status and a missing one read the same, as no status.
  EXPECT_EQ(page->items[2].status, std::nullopt);
  EXPECT_EQ(page->items[3].status, std::nullopt);
  EXPECT_EQ(page->items[3].description, std::nullopt);
  for (const char* status : {R"({"id":"1"})", "true", "[1]"}) {
    auto bad = parse_yunxiao_response(std::string(R"({"result":[{"id":"a","subject":"s","status":)") + status + "}]}");
    ASSERT_FALSE(bad) << status;
    EXPECT_NE(bad.error().find("untagged enum StatusField"), std::string::npos) << bad.error();
  }
}

TEST(YunxiaoRecords, SprintRepliesPreferANonEmptySprintsListAndNameTheIdOnce) {
  const struct {
    std::string body;
    // The spellings sprint_id, sprintId, id and identifier all fill sprint_id, which is why two of
    // them in one sprint count as a duplicate field.
    std::vector<std::string> ids;
    std::string error;  // non-empty: unreadable
  } cases[] = {
      {R"([{"sprint_id":"a","name":"A"},{"id":"b","name":"B","status":"DOING"}])", {"a", "b"}, ""},
      {R"({"sprints":[],"result":[{"sprintId":"r","name":"R"}]})", {"r"}, ""},
      {R"({"sprints":[{"identifier":"s","name":"S"}],"result":[{"id":"r","name":"R"}]})", {"s"}, ""},
      {R"({})", {}, ""},
      {R"({"sprints":[{"id":"a","sprintId":"b","name":"A"}]})", {}, "sprints[0]: duplicate field `sprint_id`"},
      {R"({"sprints":[{"name":"A"}]})", {}, "sprints[0]: missing field `sprint_id`"},
      {R"({"sprints":[["a"]]})", {},
       "sprints[0]: invalid length 1, expected struct YunxiaoSprintInfo with 3 elements"},
  };
  for (const auto& c : cases) {
    auto sprints = parse_yunxiao_sprints(c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(sprints) << c.body;
      EXPECT_EQ(sprints.error(), c.error);
      continue;
    }
    ASSERT_TRUE(sprints) << c.body << ": " << sprints.error();
    std::vector<std::string> ids;
    for (const auto& s : *sprints) ids.push_back(s.sprint_id);
    EXPECT_EQ(ids, c.ids) << c.body;
  }
}

}  // namespace
}  // namespace zq::services::collab
