/*
 * Runs read_multipart on whole bodies held in memory, once on a complete upload and then on bodies
 * that must be refused. The accepted body mixes a file and a plain field, so quoting, optional
 * headers and raw data are checked together.
 */
#include "server/http/multipart.h"

#include <gtest/gtest.h>

namespace zq::server::http {
namespace {

Request upload(std::string content_type, std::string body) {
  Request r;
  r.method = "POST";
  r.headers.add("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

TEST(Multipart, ReadsFieldsAndFiles) {
  // The image data holds a line starting with two dashes and ends in its own line break. Both must
  // survive, since only a line break followed by --XyZ ends a part. The second name is unquoted on
  // purpose.
  std::string body =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"image\"; filename=\"a \\\"b\\\".png\"\r\n"
      "Content-Type: image/png\r\n\r\n"
      "\x89PNG\r\n--not-the-boundary\r\n"
      "\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=note\r\n\r\n"
      "hello\r\n"
      "--XyZ--\r\n";
  auto fields = read_multipart(upload("multipart/form-data; boundary=XyZ", body));
  ASSERT_TRUE(fields.has_value()) << fields.error().message;
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].name, "image");
  EXPECT_EQ((*fields)[0].file_name, "a \"b\".png");
  EXPECT_EQ((*fields)[0].content_type, "image/png");
  EXPECT_EQ((*fields)[0].data, "\x89PNG\r\n--not-the-boundary\r\n");
  EXPECT_EQ((*fields)[1].name, "note");
  EXPECT_FALSE((*fields)[1].file_name);
  EXPECT_EQ((*fields)[1].data, "hello");
}

TEST(Multipart, RefusesWhatIsNotACompleteMultipartBody) {
  // In order: wrong media type, no boundary, no delimiter, data that never ends, and a properly
  // closed part that lacks only its Content-Disposition.
  const std::pair<std::string, std::string> bad[] = {
      {"application/json", "{}"},
      {"multipart/form-data", "--x\r\n"},
      {"multipart/form-data; boundary=x", "no delimiter at all"},
      {"multipart/form-data; boundary=x", "--x\r\nContent-Disposition: form-data; name=a\r\n\r\nunterminated"},
      {"multipart/form-data; boundary=x", "--x\r\nX-Other: 1\r\n\r\ndata\r\n--x--"},
  };
  for (const auto& [ct, body] : bad) EXPECT_FALSE(read_multipart(upload(ct, body)).has_value()) << ct << " " << body;
}

}  // namespace
}  // namespace zq::server::http
