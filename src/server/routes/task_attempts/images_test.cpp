/*
 * Drives the attempt image routes through a running server and checks both the replies and the
 * files left on disk. The fixture registers a temporary folder as a workspace by writing its row
 * directly; tests then upload through the route or place files by hand. Symbolic links pointing
 * out of the folder check that neither contents nor sizes leak and that nothing is written through
 * them.
 */
#include "server/routes/multipart_upload.h"
#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;

// A workspace of a general project whose directory is a plain folder.
class AttemptImages : public AttemptRoutesTest {
 protected:
  // Creates the folder as well as the row, so it must run before a test puts a link into dir_.
  // Both dir_ and task_ belong to the fixture: a second call in one test would share the folder
  // and replace task_. Without agent_working_dir the column is null and the images lie at the
  // workspace root.
  utils::Uuid attempt(std::optional<std::string> agent_working_dir = std::nullopt) {
    fs::create_directories(dir_);
    task_ = task(project_of_type("general"));
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, container_ref, branch, agent_working_dir) VALUES (?, ?, ?, 'b', ?)", id,
        task_, dir_.string(), agent_working_dir);
    return id;
  }
  std::string base(const utils::Uuid& id) { return "/api/task-attempts/" + id.to_string() + "/images"; }
  // Bypasses the upload route, so no image record exists for the file. The temporary stream closes
  // at the end of its statement, which puts the content on disk before the next request.
  void put_image(const std::string& name, const std::string& content) {
    fs::create_directories(dir_ / ".zelqo-images");
    std::ofstream(dir_ / ".zelqo-images" / name, std::ios::binary) << content;
  }
  // The path goes into the query string unescaped, so it must hold only characters that need no
  // encoding.
  nlohmann::json metadata(const utils::Uuid& id, const std::string& path) {
    return data(get(base(id) + "/metadata?path=" + path));
  }

  fs::path dir_ = tmp_.path() / "workspace";
  utils::Uuid task_;
};

TEST_F(AttemptImages, AnUploadIsStoredLinkedToTheTaskAndCopiedIntoTheAgentsDirectory) {
  auto id = attempt("app");
  // The hex escape ends at the P, which is no hex digit, so the content is one byte 0x89 followed
  // by "PNG one".
  auto r = upload(server_->port(), base(id) + "/upload", multipart("file", "shot.png", "\x89PNG one"));
  auto image = data(r);
  EXPECT_EQ(image["original_name"], "shot.png");
  const std::string file_path = image["file_path"];
  // Stops the test on failure because the path is joined to the directory below.
  ASSERT_TRUE(file_path.starts_with(".zelqo-images/")) << file_path;
  const fs::path copy = dir_ / "app" / file_path;
  EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "app" / ".zelqo-images" / ".gitignore"));
  EXPECT_FALSE(fs::exists(dir_ / ".zelqo-images")) << "the workspace root is not the base here";

  // The same bytes under another file name and another field name must give the first image's id:
  // content decides, not the name.
  auto again = data(upload(server_->port(), base(id) + "/upload", multipart("image", "other.png", "\x89PNG one")));
  EXPECT_EQ(again["id"], image["id"]);
  auto listed = data(get("/api/images/task/" + task_.to_string()));
  ASSERT_EQ(listed.size(), 1u) << "linked once";
  EXPECT_EQ(listed[0]["id"], image["id"]);

  auto unnamed = data(upload(server_->port(), base(id) + "/upload", multipart("image", std::nullopt, "bytes")));
  EXPECT_EQ(unnamed["original_name"], "image.png");
  // "file" and "image" are accepted as field names above; a part under another name is answered as
  // if there were no image.
  auto wrong = upload(server_->port(), base(id) + "/upload", multipart("picture", "x.png", "bytes"));
  EXPECT_EQ(wrong.status, 404u);
  EXPECT_EQ(parsed(wrong)["message"], "Image not found.");
}

TEST_F(AttemptImages, MetadataReportsOnlyRegularFilesInsideTheImageDirectory) {
  auto id = attempt();
  put_image("abc_x.PNG", "12345");
  fs::create_directories(dir_ / ".zelqo-images" / "sub");
  std::ofstream(tmp_.path() / "secret.txt") << "do not tell my size";
  fs::create_symlink(tmp_.path() / "secret.txt", dir_ / ".zelqo-images" / "leak.png");

  auto found = metadata(id, ".zelqo-images/abc_x.PNG");
  EXPECT_EQ(found["exists"], true);
  EXPECT_EQ(found["file_name"], "abc_x.PNG");
  EXPECT_EQ(found["path"], ".zelqo-images/abc_x.PNG");
  EXPECT_EQ(found["size_bytes"], 5);
  EXPECT_EQ(found["format"], "png");
  EXPECT_EQ(found["proxy_url"], "/api/task-attempts/" + id.to_string() + "/images/file/abc_x.PNG");

  // In turn: a wrong prefix, a ".." that would still resolve to the real file, a directory, a link
  // leading out, and a file that does not exist. Each reply echoes the path as asked.
  for (const std::string path : {"images/abc_x.PNG", ".zelqo-images/../.zelqo-images/abc_x.PNG",
                                  ".zelqo-images/sub", ".zelqo-images/leak.png", ".zelqo-images/none.png"}) {
    auto missing = metadata(id, path);
    EXPECT_EQ(missing["exists"], false) << path;
    EXPECT_EQ(missing["path"], path);
    EXPECT_TRUE(missing["size_bytes"].is_null()) << path;
  }
  EXPECT_EQ(get(base(id) + "/metadata").status, 400u) << "path is required";
}

// A repository may commit `.zelqo-images` as a link to anywhere.
TEST_F(AttemptImages, AnImagesDirectoryThatIsALinkIsNeitherReadNorWrittenThrough) {
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.png") << "not the attempt's";
  auto id = attempt();
  fs::create_symlink(outside, dir_ / ".zelqo-images");

  const std::string refused_text =
      "The attempt's .zelqo-images directory is a symbolic link or lies outside its worktree.";
  // The directory itself is rejected before the name is looked up, hence 400 and not the 404 of an
  // unknown file.
  auto read = get(base(id) + "/file/secret.png");
  EXPECT_EQ(read.status, 400u) << read.body;
  EXPECT_EQ(parsed(read)["message"], refused_text);
  EXPECT_EQ(read.body.find("not the attempt's"), std::string::npos);
  auto size = get(base(id) + "/metadata?path=.zelqo-images/secret.png");
  EXPECT_EQ(size.status, 400u) << size.body;
  // 17 is the byte length of the text written to secret.png, so this catches a leaked size even
  // inside an error reply.
  EXPECT_EQ(size.body.find("size_bytes\":17"), std::string::npos);
  auto upload_reply = upload(server_->port(), base(id) + "/upload", multipart("file", "shot.png", "\x89PNG two"));
  EXPECT_EQ(upload_reply.status, 400u) << upload_reply.body;

  // The outside folder must still hold its one file; an image copy or a .gitignore would show up
  // in this listing.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret.png"}) << "something was written through the link";
}

TEST_F(AttemptImages, FilesAreServedWithTheirTypeAndDownloadsAreNamedSafely) {
  auto id = attempt();
  put_image("a.png", "png");
  put_image("report \"q\".pdf", "pdf");
  put_image("drawing.svg", "<svg/>");
  put_image("NOTES", "plain");
  std::ofstream(tmp_.path() / "secret.png") << "outside";
  fs::create_symlink(tmp_.path() / "secret.png", dir_ / ".zelqo-images" / "out.png");

  auto png = get(base(id) + "/file/a.png");
  EXPECT_EQ(png.status, 200u);
  EXPECT_EQ(png.body, "png");
  EXPECT_EQ(png.header("Content-Type"), "image/png");
  EXPECT_EQ(png.header("Cache-Control"), "public, max-age=31536000");
  EXPECT_EQ(png.header("X-Content-Type-Options"), "nosniff");
  // An image gets no Content-Disposition and can be shown in place, whereas the PDF and the file
  // without an extension below are sent as attachments.
  EXPECT_EQ(png.header("Content-Disposition"), std::nullopt);

  auto pdf = get(base(id) + "/file/report%20%22q%22.pdf");
  EXPECT_EQ(pdf.status, 200u);
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  // The plain filename has its quotes replaced by underscores, since a quote would end the quoted
  // value; filename* carries the exact name, percent-encoded.
  EXPECT_EQ(pdf.header("Content-Disposition"),
            "attachment; filename=\"report _q_.pdf\"; filename*=UTF-8''report%20%22q%22.pdf");
  // An SVG can contain scripts, and the sandbox policy keeps them from running when the file is
  // opened as a page.
  EXPECT_EQ(get(base(id) + "/file/drawing.svg").header("Content-Security-Policy"), "sandbox");
  auto bare = get(base(id) + "/file/NOTES");
  EXPECT_EQ(bare.header("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(bare.header("Content-Disposition").value_or("").starts_with("attachment; filename=\"NOTES\""));

  // The encoded slash brings ".." to the handler as part of the wildcard. "%00" decodes to a NUL,
  // at which a C string would end and name the existing a.png.
  for (const std::string path : {"out.png", "..%2Fsecret.png", "missing.png", "a.png%00"}) {
    auto refused = get(base(id) + "/file/" + path);
    EXPECT_EQ(refused.status, 404u) << path;
    EXPECT_EQ(parsed(refused)["message"], "Image not found.") << path;
  }
  // An unknown workspace gives an empty body instead of the "Image not found." message, which
  // tells the loader's refusal from the handler's.
  auto ghost = get("/api/task-attempts/" + utils::Uuid::new_v4().to_string() + "/images/file/a.png");
  EXPECT_EQ(ghost.status, 404u);
  EXPECT_EQ(ghost.body, "");
}

}  // namespace
}  // namespace zq::server::routes::testing
