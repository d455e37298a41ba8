/*
 * Checks the exact JSON text an ApiResponse gives for each way of making one, then reads an
 * envelope back. Whole strings are compared, so a moved or renamed key fails.
 */
#include "utils/json/response.h"

#include <gtest/gtest.h>

namespace zq::utils {

namespace {
struct Tag {
  std::string tag_name;
};
// Must stand in Tag's own namespace, where Boost.Describe looks it up.
BOOST_DESCRIBE_STRUCT(Tag, (), (tag_name))
}  // namespace

TEST(ApiResponse, EveryFormWritesTheFourKeysInOrder) {
  using json::to_json;
  EXPECT_EQ(to_json(ApiResponse<Unit>::success()), R"({"success":true,"data":null,"error_data":null,"message":null})");
  EXPECT_EQ(to_json(ApiResponse<std::string>::success("OK")),
            R"({"success":true,"data":"OK","error_data":null,"message":null})");
  EXPECT_EQ(to_json(ApiResponse<Unit>::error("")), R"({"success":false,"data":null,"error_data":null,"message":""})");
  // The payload is itself an empty optional, so data is set yet still writes null.
  EXPECT_EQ(to_json(ApiResponse<std::optional<Tag>>::success(std::nullopt)),
            R"({"success":true,"data":null,"error_data":null,"message":null})");
  EXPECT_EQ(to_json(ApiResponse<std::vector<Tag>>::success({{"a"}})),
            R"({"success":true,"data":[{"tag_name":"a"}],"error_data":null,"message":null})");
  EXPECT_EQ(to_json(ApiResponse<Tag, std::string>::error_with_data("not a git repository")),
            R"({"success":false,"data":null,"error_data":"not a git repository","message":null})");
  // total counts the whole result and may exceed the items on this page, here 40 against 1.
  EXPECT_EQ(to_json(ApiResponse<PagedData<Tag>>::success({{{"x"}}, 40})),
            R"({"success":true,"data":{"items":[{"tag_name":"x"}],"total":40},"error_data":null,"message":null})");
}

TEST(ApiResponse, ReadsBackAnEnvelope) {
  auto r = json::from_json<ApiResponse<PagedData<Tag>>>(
      R"({"success":true,"data":{"items":[{"tag_name":"x"}],"total":40},"error_data":null,"message":null})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->succeeded);
  EXPECT_EQ(r->data->total, 40);
  // Reading stops at the required success key, before data is looked at.
  EXPECT_EQ(json::from_json<ApiResponse<Unit>>(R"({"data":null})").error().message, "missing field `success`");
}

}  // namespace zq::utils
