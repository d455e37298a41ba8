/*
 * Exercises path resolution directly and then the directory handler through a real server and
 * client. Both tests use one fixture tree, where a secret file lies beside the served directory
 * and links inside that directory point out to it. A refused path shows up as nullopt in the first
 * test and as the index page with status 404 in the second.
 */
#include "server/http/static_files.h"

#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zq::server::http {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk when the
  // function returns.
  std::ofstream(p, std::ios::binary) << text;
}

class StaticFiles : public ::testing::Test {
 protected:
  StaticFiles() {
    write_file(root() / "index.html", "<html>app</html>");
    write_file(root() / "assets" / "app.js", "console.log(1)");
    write_file(root() / "docs" / "index.html", "docs");
    write_file(tmp_ / "secret.txt", "top secret");
    fs::create_symlink(tmp_ / "secret.txt", root() / "leak.txt");
    // Leads back to the parent of the served directory, so /up/secret.txt contains no ".." and
    // only the check on the resolved path can refuse it.
    fs::create_directory_symlink(tmp_.path(), root() / "up");
  }
  fs::path root() const { return tmp_ / "site"; }
  test::TempDir tmp_;
};

TEST_F(StaticFiles, ResolvesInsideTheDirectoryOnly) {
  // The expected side is canonical too, because the temporary directory may itself be reached
  // through a link.
  EXPECT_EQ(resolve_below(root(), "/assets/app.js"), fs::canonical(root() / "assets/app.js"));
  EXPECT_EQ(resolve_below(root(), "/"), fs::canonical(root() / "index.html"));
  EXPECT_EQ(resolve_below(root(), "/docs"), fs::canonical(root() / "docs/index.html"));
  EXPECT_EQ(resolve_below(root(), "/./assets//app.js"), fs::canonical(root() / "assets/app.js"));
  for (const char* escape : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt",
                             "/assets/..%2f..%2fsecret.txt", "/leak.txt", "/up/secret.txt", "/missing.js",
                             "/assets\\..\\..\\secret.txt"})
    EXPECT_FALSE(resolve_below(root(), escape)) << escape;
  EXPECT_FALSE(resolve_below(tmp_ / "nowhere", "/index.html"));
}

TEST_F(StaticFiles, ServesFilesRangesAndTheIndexAs404) {
  Router r;
  r.fallback(serve_dir(root()));
  test::TestServer srv(std::move(r));
  test::HttpClient c(srv.port());

  auto js = c.get("/assets/app.js");
  EXPECT_EQ(js.status, 200u);
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(js.header("Content-Type").value_or(""), "text/javascript");

  auto part = c.get("/assets/app.js", {{"Range", "bytes=0-6"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, "console");
  EXPECT_EQ(part.header("Content-Range").value_or(""), "bytes 0-6/14");
  auto tail = c.get("/assets/app.js", {{"Range", "bytes=-3"}});
  // The last 3 of 14 bytes are 11 to 13.
  EXPECT_EQ(tail.body, "(1)");
  auto past = c.get("/assets/app.js", {{"Range", "bytes=100-"}});
  EXPECT_EQ(past.status, 416u);
  // A refused range still reports the size, so the client can ask again within it.
  EXPECT_EQ(past.header("Content-Range").value_or(""), "bytes */14");
  EXPECT_EQ(c.get("/assets/app.js", {{"Range", "bytes=0-1,4-5"}}).status, 200u) << "several ranges: whole file";

  auto spa = c.get("/projects/42");
  EXPECT_EQ(spa.status, 404u);
  EXPECT_EQ(spa.body, "<html>app</html>");
  auto escape = c.get("/../secret.txt");
  EXPECT_EQ(escape.status, 404u);
  EXPECT_EQ(escape.body, "<html>app</html>");
  EXPECT_EQ(c.get("/leak.txt").body, "<html>app</html>");

  auto head = c.request("HEAD", "/assets/app.js");
  EXPECT_EQ(head.header("Content-Length").value_or(""), "14");
  EXPECT_TRUE(head.body.empty());
  // The method is checked before the path, so even an existing file gives 405.
  EXPECT_EQ(c.request("POST", "/assets/app.js").status, 405u);
}

}  // namespace
}  // namespace zq::server::http
