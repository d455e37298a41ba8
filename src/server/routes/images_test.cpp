/*
 * Follows images through the routes over HTTP, feeding the id or path from one answer into the
 * next request: upload, serving, info, deletion and task metadata. Bodies such as "q" are not real
 * images and are accepted all the same.
 */
#include "server/routes/multipart_upload.h"
#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Images = ApiTest;

TEST_F(Images, UploadsAUnicodeNameAndServesItWithSafeHeaders) {
  auto r = upload(server_->port(), "/api/images/upload", multipart("file", "Résumé Scan.PNG", "\x89PNG data"));
  ASSERT_EQ(r.status, 200u) << r.body;
  auto img = json(r)["data"];
  EXPECT_EQ(img["original_name"], "Résumé Scan.PNG");
  EXPECT_EQ(img["mime_type"], "image/png");
  const std::string path = img["file_path"];
  // The stored name ends in the uploaded one with its stem lower-cased and the space made an
  // underscore, while the extension keeps its case.
  EXPECT_TRUE(path.starts_with(".zelqo-images/") && path.ends_with("_résumé_scan.PNG")) << path;

  // The same bytes under another field and file name give the first image's id again, so uploads
  // are matched by content.
  auto again = upload(server_->port(), "/api/images/upload", multipart("image", "other.gif", "\x89PNG data"));
  EXPECT_EQ(json(again)["data"]["id"], img["id"]);

  const std::string id = img["id"];
  auto file = call("GET", "/api/images/" + id + "/file");
  EXPECT_EQ(file.status, 200u);
  EXPECT_EQ(file.body, "\x89PNG data");
  EXPECT_EQ(file.header("Content-Type"), "image/png");
  EXPECT_EQ(file.header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(file.header("Content-Disposition"));

  // Range offsets count from 0 and include both ends: byte 0 is 0x89, bytes 1 to 3 are "PNG".
  auto ranged = test::HttpClient(server_->port()).request("GET", "/api/images/" + id + "/file", {{"Range", "bytes=1-3"}});
  EXPECT_EQ(ranged.status, 206u);
  EXPECT_EQ(ranged.body, "PNG");
  EXPECT_EQ(ranged.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(Images, ScriptableAndUnknownTypesAreSandboxedOrAttached) {
  auto svg = json(upload(server_->port(), "/api/images/upload", multipart("file", "x.svg", "<svg/>")))["data"];
  auto r = call("GET", "/api/images/" + std::string(svg["id"]) + "/file");
  // An SVG can carry script, which the sandbox policy keeps from running when the file is opened
  // directly.
  EXPECT_EQ(r.header("Content-Security-Policy"), "sandbox");

  auto odd = json(upload(server_->port(), "/api/images/upload", multipart("file", "notes é.txt", "text")))["data"];
  auto o = call("GET", "/api/images/" + std::string(odd["id"]) + "/file");
  EXPECT_EQ(o.header("Content-Type"), "application/octet-stream");
  auto disposition = o.header("Content-Disposition").value_or("");
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"")) << disposition;
  // The é does not fit a plain ASCII filename, so the encoded form has to be there beside it.
  EXPECT_NE(disposition.find("filename*=UTF-8''"), std::string::npos);
  EXPECT_EQ(o.header("Content-Security-Policy"), "sandbox");
}

TEST_F(Images, UploadErrorsAndLookups) {
  // "picture" is neither of the accepted field names, so the upload counts as having no image.
  EXPECT_EQ(upload(server_->port(), "/api/images/upload", multipart("picture", "a.png", "x")).status, 404u);
  auto unnamed = upload(server_->port(), "/api/images/upload", multipart("image", std::nullopt, "y"));
  EXPECT_EQ(json(unnamed)["data"]["original_name"], "image.png");
  // A fresh random id, which no task has.
  auto no_task = upload(server_->port(), "/api/images/task/" + utils::Uuid::new_v4().to_string() + "/upload",
                        multipart("image", "a.png", "z"));
  EXPECT_EQ(no_task.status, 404u);
  EXPECT_EQ(json(no_task)["message"], "Task not found.");
  // A wrong content type is a 400 here, unlike the 415 of the JSON routes.
  auto bad = test::HttpClient(server_->port()).request("POST", "/api/images/upload", {{"Content-Type", "text/plain"}}, "x");
  EXPECT_EQ(bad.status, 400u);

  const std::string id = json(unnamed)["data"]["id"];
  EXPECT_EQ(json(call("GET", "/api/images/" + id + "/info"))["data"]["original_name"], "image.png");
  EXPECT_TRUE(json(call("DELETE", "/api/images/" + id))["success"]);
  EXPECT_EQ(call("GET", "/api/images/" + id + "/file").status, 404u);
  EXPECT_EQ(call("GET", "/api/images/not-a-uuid/info").status, 400u);
}

TEST_F(Images, TheLimitIsOnTheImageNotOnTheBody) {
  constexpr std::size_t kMax = 20971520;
  // The multipart framing makes this request longer than kMax, so the 200 shows that only the
  // image's own bytes are counted.
  auto largest = upload(server_->port(), "/api/images/upload", multipart("image", "big.png", std::string(kMax, 'a')));
  EXPECT_EQ(largest.status, 200u) << largest.body;
  EXPECT_EQ(json(largest)["data"]["size_bytes"], kMax);

  // One byte too many is still far below the body limit of twice the image size, so the handler
  // gets to answer, with its own message. 20971521 / 1048576 rounds to 20.0, hence the two equal
  // figures.
  auto over = upload(server_->port(), "/api/images/upload", multipart("image", "big.png", std::string(kMax + 1, 'b')));
  EXPECT_EQ(over.status, 413u);
  EXPECT_EQ(json(over)["message"], "This image is too large (20.0 MB). Maximum file size is 20.0 MB.");
}

TEST_F(Images, TaskImagesAndMetadata) {
  auto t = task(project());
  auto r = upload(server_->port(), "/api/images/task/" + t.to_string() + "/upload", multipart("image", "s.PNG", "q"));
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::string path = json(r)["data"]["file_path"];
  EXPECT_EQ(json(call("GET", "/api/images/task/" + t.to_string()))["data"].size(), 1u);

  auto meta = json(call("GET", "/api/images/task/" + t.to_string() + "/metadata?path=" + path))["data"];
  EXPECT_TRUE(meta["exists"]);
  // The format is lower-cased, while the file name keeps the spelling it was uploaded with.
  EXPECT_EQ(meta["format"], "png");
  EXPECT_EQ(meta["file_name"], "s.PNG");
  // The image is there but not linked to this random task, so it is reported as missing.
  auto other = json(call("GET", "/api/images/task/" + utils::Uuid::new_v4().to_string() + "/metadata?path=" + path))["data"];
  EXPECT_FALSE(other["exists"]);
  EXPECT_EQ(other["path"], path);
  // The prefix is right, but the two dots rule the path out before any lookup.
  EXPECT_FALSE(json(call("GET", "/api/images/task/" + t.to_string() + "/metadata?path=.zelqo-images/../x"))["data"]["exists"]);
}

}  // namespace
}  // namespace zq::server::routes::testing
