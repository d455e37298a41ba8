/*
 * Feeds hand-built requests to the body, query and path readers and checks either the typed value
 * or the rejection. No socket or router takes part: a test fills in just the parts of a Request
 * that its reader looks at. The described structs stand in for route input, and their member lists
 * decide which keys are read and, for a positional array, in what order. JSON and query rejections
 * are compared by status and exact text, so a reworded message in the readers fails here.
 */
#include "server/http/extract.h"

#include <gtest/gtest.h>

namespace zq::server::http::extract_test {

struct Inner {
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (name))

struct CreateThing {
  std::string title;
  std::optional<std::int64_t> count;
  std::vector<Inner> items;
  // Lets the reader take an array by position as well as an object. Positions follow the described
  // order, so ["t", 3, []] fills title, count and items; the array cases below depend on this
  // flag.
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateThing, (), (title, count, items))

struct ListQuery {
  std::optional<utils::Uuid> project_id;
  std::optional<bool> archived;
  std::optional<std::int32_t> limit;
  std::optional<std::string> q;
};
BOOST_DESCRIBE_STRUCT(ListQuery, (), (project_id, archived, limit, q))

namespace {

Request json_request(std::string body, std::string content_type = "application/json") {
  Request r;
  r.method = "POST";
  r.target = "/x";
  // An empty content_type adds no header at all, which is how the tests build a request without a
  // Content-Type.
  if (!content_type.empty()) r.headers.add("Content-Type", content_type);
  r.body = std::move(body);
  return r;
}

// std::get throws when the variant holds another alternative, so this also checks that a rejection
// is buffered text.
std::string text_of(const Response& r) { return std::get<std::string>(r.body); }

TEST(JsonBody, RejectionsCarryTheirStatusAndText) {
  struct Case {
    std::string body, content_type;
    unsigned status;
    std::string text;
  };
  // Rows follow the order of the checks in json_body: content type, then syntax, then shape. The
  // first two bodies would fit the type, so only the content type can cause their 415.
  const Case cases[] = {
      {R"({"title":"a","items":[]})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {R"({"title":"a","items":[]})", "", 415, "Expected request with `Content-Type: application/json`"},
      {"{not json", "application/json", 400, "Failed to parse the request body as JSON"},
      {R"({"items":[]})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `title`"},
      {R"({"title":"a","title":"b","items":[]})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `title`"},
      {R"({"title":"a","items":[{"name":5}]})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: items[0].name: invalid type: integer `5`, "
       "expected a string"},
      {R"(["a", null, [], "extra"])", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 4, expected a sequence with 3 "
       "elements"},
  };
  for (const auto& c : cases) {
    auto r = json_body<CreateThing>(json_request(c.body, c.content_type));
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error().status, c.status) << c.body;
    EXPECT_EQ(text_of(r.error()), c.text) << c.body;
    EXPECT_EQ(r.error().headers.get("Content-Type").value_or(""), "text/plain; charset=utf-8");
  }
}

TEST(JsonBody, ReadsObjectsArraysAndJsonSubtypes) {
  // A null leaves the optional count empty, and the unknown key x is skipped rather than refused.
  auto a = json_body<CreateThing>(json_request(R"({"title":"t","count":null,"items":[{"name":"n"}],"x":1})"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->title, "t");
  EXPECT_FALSE(a->count);
  ASSERT_EQ(a->items.size(), 1u);

  // A subtype ending in +json counts as JSON, and the charset parameter after it does no harm.
  auto b = json_body<CreateThing>(json_request(R"(["t", 3, []])", "application/vnd.api+json; charset=utf-8"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->count, 3);
}

TEST(JsonBody, OptionalBodyIsAbsentOnlyWithoutContentTypeAndBody) {
  auto none = optional_json_body<CreateThing>(json_request("", ""));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto some = optional_json_body<CreateThing>(json_request(R"({"title":"t","items":[]})"));
  ASSERT_TRUE(some.has_value() && some->has_value());
  // Once a body or a Content-Type is there, a failure of json_body is passed on as an error and
  // not turned into an absent value.
  EXPECT_FALSE(optional_json_body<CreateThing>(json_request("{}", "text/plain")).has_value());
}

TEST(Query, ReadsTypedValuesAndRefusesWhatDoesNotFit) {
  Request r;
  // Pairs must be split before they are decoded: %26 becomes an ampersand inside q, which would
  // otherwise end the value at "a b".
  r.target = "/x?project_id=0b5e6a3c-6f7d-4a7e-9a55-2d6f8f0c1e21&archived=true&limit=20&q=a+b%26c";
  auto q = query<ListQuery>(r);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->project_id->to_string(), "0b5e6a3c-6f7d-4a7e-9a55-2d6f8f0c1e21");
  EXPECT_EQ(q->archived, true);
  EXPECT_EQ(q->limit, 20);
  EXPECT_EQ(q->q, "a b&c");

  // With no query the reader gets an object without members, which is accepted because every
  // member of ListQuery is optional.
  r.target = "/x";
  ASSERT_TRUE(query<ListQuery>(r).has_value());
  EXPECT_FALSE(query<ListQuery>(r)->project_id);

  // A repeated key reaches the reader as two members and is refused. An empty value is an empty
  // string, which is no UUID, and does not count as absent.
  for (const char* bad : {"/x?project_id=not-a-uuid", "/x?limit=many", "/x?archived=yes", "/x?limit=1&limit=2",
                          "/x?project_id="}) {
    r.target = bad;
    auto e = query<ListQuery>(r);
    ASSERT_FALSE(e.has_value()) << bad;
    EXPECT_EQ(e.error().status, 400u);
    EXPECT_EQ(text_of(e.error()), "Failed to deserialize query string");
  }
}

TEST(PathUuid, ParsesOrAnswers400) {
  Request r;
  r.params = {{"id", "0b5e6a3c-6f7d-4a7e-9a55-2d6f8f0c1e21"}};
  EXPECT_TRUE(path_uuid(r, "id").has_value());
  r.params = {{"id", "not-a-uuid"}};
  auto e = path_uuid(r, "id");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().status, 400u);
}

}  // namespace
}  // namespace zq::server::http::extract_test
