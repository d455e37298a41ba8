/*
 * Tests the file route at two levels: the range and content-type helpers are called directly with
 * tables of cases, and whole replies are fetched over HTTP from the fixture's server. An HTTP test
 * first inserts a workspace row that points at a folder under the temporary directory, then writes
 * files there, then checks status, headers and body. The row's id goes into the URL, so it has to
 * exist before a fetch can reach the folder.
 */
#include "server/routes/task_attempts/files.h"

#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using task_attempts::files::ByteRange;
using task_attempts::files::mime_from_extension;
using task_attempts::files::parse_range_header;

// Compared as one whole string, so a reordered directive fails as well. HTML and SVG replies are
// held to it, PNG replies must lack it.
constexpr std::string_view kPreviewPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; media-src 'self'; sandbox";

// Sets the header even for odd values; the case of no header at all cannot be expressed here and
// is checked apart from the table.
std::optional<ByteRange> range_of(std::string_view value, std::uint64_t size) {
  http::Headers h;
  h.set("Range", std::string(value));
  return parse_range_header(h, size);
}

TEST(AttemptFileRanges, OneRangeIsTakenAndEverythingElseServesTheWholeFile) {
  struct Case {
    std::string_view value;
    std::uint64_t size;
    std::optional<ByteRange> range;
  };
  // An end past the file is cut: 900-5000 of 1000 bytes gives 900-999. A start at the size selects
  // nothing, so 1000- gives no range. A plus sign before digits is accepted, a plus alone is not.
  // 18446744073709551616 is 2^64 and overflows the offset type, which voids the range, while
  // 2^64-1 still fits and is cut to 999. With size 0 no offset can lie below the size.
  for (const auto& c : std::vector<Case>{
           {"bytes=0-99", 1000, ByteRange{0, 99}},
           {"bytes=500-", 1000, ByteRange{500, 999}},
           {"bytes=900-5000", 1000, ByteRange{900, 999}},
           {"bytes=+5-+9", 1000, ByteRange{5, 9}},
           {"bytes=999-999", 1000, ByteRange{999, 999}},
           {"bytes=1000-", 1000, std::nullopt},
           {"bytes=-100", 1000, std::nullopt},
           {"bytes=5-2", 1000, std::nullopt},
           {"bytes=0-1,5-9", 1000, std::nullopt},
           {"BYTES=0-1", 1000, std::nullopt},
           {"bytes= 0-1", 1000, std::nullopt},
           {"bytes=0 -1", 1000, std::nullopt},
           {"bytes=+-1", 1000, std::nullopt},
           {"bytes=0--1", 1000, std::nullopt},
           {"bytes=5", 1000, std::nullopt},
           {"bytes=18446744073709551616-", 1000, std::nullopt},
           {"bytes=0-18446744073709551615", 1000, ByteRange{0, 999}},
           {"bytes=0-\x7f", 1000, std::nullopt},
           {"bytes=0-", 0, std::nullopt},
       }) {
    // The loop goes on after a mismatch, so the message has to name the value and size that
    // failed.
    EXPECT_EQ(range_of(c.value, c.size), c.range) << c.value << " of " << c.size;
  }
  EXPECT_EQ(parse_range_header(http::Headers{}, 1000), std::nullopt);
}

TEST(AttemptFileTypes, TheRouteHasItsOwnTable) {
  // Case is ignored in the extension, and just the last path component counts: "dir.png/Makefile"
  // has none. A name that is all extension (".png") or ends in a bare dot falls to the default, as
  // do common text types such as .txt, .js and .css.
  for (const auto& [path, type] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"index.html", "text/html; charset=utf-8"},
           {"a/b/page.HTM", "text/html; charset=utf-8"},
           {"PHOTO.JPG", "image/jpeg"},
           {"logo.svg", "image/svg+xml"},
           {"clip.mov", "video/quicktime"},
           {"data.json", "application/json; charset=utf-8"},
           {"rows.csv", "text/csv; charset=utf-8"},
           {"notes.txt", "application/octet-stream"},
           {"app.js", "application/octet-stream"},
           {"site.css", "application/octet-stream"},
           {"README.md", "application/octet-stream"},
           {".png", "application/octet-stream"},
           {"dir.png/Makefile", "application/octet-stream"},
           {"trailing.", "application/octet-stream"},
       }) {
    EXPECT_EQ(mime_from_extension(path), type) << path;
  }
}

// A workspace of a general project whose directory is a plain folder.
class AttemptFiles : public AttemptRoutesTest {
 protected:
  // Inserts the row directly instead of starting an attempt. Calling it twice in a test gives two
  // workspaces over the same folder, since an existing directory is left as it is.
  utils::Uuid attempt(std::optional<std::string> agent_working_dir = std::nullopt) {
    fs::create_directories(dir_);
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, container_ref, branch, agent_working_dir) VALUES (?, ?, ?, 'b', ?)", id,
        task(project_of_type("general")), dir_.string(), agent_working_dir);
    return id;
  }
  // Binary mode keeps the size on disk equal to the string's, which the length checks rely on. The
  // temporary stream closes at the end of its statement, so the content is on disk before a fetch
  // follows.
  void write(const fs::path& rel, const std::string& content) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << content;
  }
  // The path is appended without any encoding, so a test can pass "..", "%2e%2e" or "%00" as the
  // raw URL text.
  test::HttpReply fetch(const utils::Uuid& id, std::string_view path, test::HeaderList headers = {},
                        std::string_view method = "GET") {
    return test::HttpClient(server_->port())
        .request(method, "/api/task-attempts/" + id.to_string() + "/files/" + std::string(path), std::move(headers));
  }
  static void expect_not_found(const test::HttpReply& r, std::string_view what) {
    EXPECT_EQ(r.status, 404u) << what;
    EXPECT_EQ(parsed(r).value("message", ""), "Image not found.") << what;
  }

  // Sits one level below the temporary directory, which leaves room for files that are outside the
  // workspace but still cleaned up with the test's own directory.
  fs::path dir_ = tmp_.path() / "workspace";
};

TEST_F(AttemptFiles, FilesAreTypedCachedAndPreviewsOfPagesAreSandboxed) {
  auto id = attempt();
  write("index.html", "<script>alert(1)</script>");
  write("img/logo.svg", "<svg/>");
  write("shot.png", "png");
  write("empty.csv", "");

  auto page = fetch(id, "index.html");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<script>alert(1)</script>");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "public, max-age=3600");
  EXPECT_EQ(page.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(page.header("Content-Security-Policy"), kPreviewPolicy);
  EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(fetch(id, "img/logo.svg").header("Content-Security-Policy"), kPreviewPolicy);

  auto png = fetch(id, "shot.png");
  EXPECT_EQ(png.header("Content-Type"), "image/png");
  EXPECT_EQ(png.header("Content-Security-Policy"), std::nullopt);
  EXPECT_EQ(png.header("X-Content-Type-Options"), "nosniff");

  // No byte exists to select, so the reply is a plain 200 of length 0 and not a 206.
  auto empty = fetch(id, "empty.csv", {{"Range", "bytes=0-"}});
  EXPECT_EQ(empty.status, 200u) << "a range on an empty file is ignored";
  EXPECT_EQ(empty.header("Content-Length"), "0");

  auto head = fetch(id, "index.html", {}, "HEAD");
  EXPECT_EQ(head.status, 200u);
  // The page written above is 8 + 8 + 9 = 25 bytes; HEAD reports that length but sends no body.
  EXPECT_EQ(head.header("Content-Length"), "25");
  EXPECT_EQ(head.body, "");
}

TEST_F(AttemptFiles, ARangeIsAnsweredWithItsBytesAndStillSandboxed) {
  auto id = attempt();
  std::string content;
  // A repeating alphabet makes a shifted slice visible: byte 900 is 'q', because 900 % 26 is 16.
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  write("page.html", content);

  auto part = fetch(id, "page.html", {{"Range", "bytes=900-5000"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, content.substr(900));
  // Both offsets are inclusive: 999 - 900 + 1 = 100 bytes.
  EXPECT_EQ(part.header("Content-Length"), "100");
  EXPECT_EQ(part.header("Content-Range"), "bytes 900-999/1000");
  // Only the whole file is marked cacheable; a partial reply carries no Cache-Control.
  EXPECT_EQ(part.header("Cache-Control"), std::nullopt);
  EXPECT_EQ(part.header("Content-Security-Policy"), kPreviewPolicy);
  EXPECT_EQ(part.header("X-Content-Type-Options"), "nosniff");

  auto whole = fetch(id, "page.html", {{"Range", "bytes=-100"}});
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.body, content);
}

TEST_F(AttemptFiles, NothingOutsideTheBaseDirectoryIsServed) {
  auto id = attempt();
  write("inside/real.json", "{}");
  std::ofstream(tmp_.path() / "secret.json") << "{\"token\":1}";
  // One link leaves the workspace and one stays inside, so the test tells apart refusing escapes
  // from refusing links altogether.
  fs::create_symlink(tmp_.path() / "secret.json", dir_ / "out.json");
  fs::create_symlink(dir_ / "inside" / "real.json", dir_ / "alias.png");
  fs::create_directories(dir_ / "folder");

  // Covers a link out, parent steps plain and encoded, an absolute path, a directory and an
  // encoded NUL after the name of an existing file. Each gets the same 404, so the reply does not
  // reveal which case it was.
  for (const std::string& path : std::vector<std::string>{"out.json", "../secret.json", "v1..2.txt", "%2e%2e/secret.json",
                                  "/" + (tmp_.path() / "secret.json").string(), "missing.txt", "folder",
                                  "inside/real.json%00.html"}) {
    expect_not_found(fetch(id, path), path);
  }
  auto alias = fetch(id, "alias.png");
  EXPECT_EQ(alias.status, 200u) << "a link that stays inside is served";
  EXPECT_EQ(alias.body, "{}");
  EXPECT_EQ(alias.header("Content-Type"), "image/png") << "typed by the link's own name";
}

TEST_F(AttemptFiles, TheAgentWorkingDirectoryIsTheBase) {
  auto id = attempt("app/web");
  // The same name in both directories lets the body show which one was the base.
  write("top.txt", "workspace root");
  write("app/web/top.txt", "agent dir");
  EXPECT_EQ(fetch(id, "top.txt").body, "agent dir");

  // This workspace shares the folder of the first, where top.txt exists at the root; a 404
  // therefore also shows that the route does not fall back to the workspace root.
  auto escaping = attempt("../elsewhere");
  expect_not_found(fetch(escaping, "top.txt"), "a working directory outside the workspace");
}

TEST_F(AttemptFiles, FilesOverOneHundredMebibytesAreRefusedBare) {
  auto id = attempt();
  // The limit is inclusive: 100 * 1024 * 1024 = 104857600 bytes are served, one byte more is
  // refused.
  for (const auto& [name, size] : {std::pair{"limit.bin", task_attempts::files::kMaxServedFileBytes},
                                   std::pair{"over.bin", task_attempts::files::kMaxServedFileBytes + 1}}) {
    // resize_file needs an existing file, hence the empty one created first.
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, size);  // sparse: nothing is written
  }
  // HEAD checks the accepted size without transferring 100 MiB.
  auto limit = fetch(id, "limit.bin", {}, "HEAD");
  EXPECT_EQ(limit.status, 200u);
  EXPECT_EQ(limit.header("Content-Length"), "104857600");
  // Asking for ten bytes does not help: the size of the file decides, not the size of the reply.
  for (const auto& headers : {test::HeaderList{}, test::HeaderList{{"Range", "bytes=0-9"}}}) {
    auto over = fetch(id, "over.bin", headers);
    EXPECT_EQ(over.status, 413u);
    EXPECT_EQ(over.body, "");
    EXPECT_EQ(over.header("Accept-Ranges"), std::nullopt);
  }
}

TEST_F(AttemptFiles, AWorkspaceWhoseDirectoryCannotBeMadeAnswersInternally) {
  // A non-general project without repositories has no directory to ensure.
  auto id = utils::Uuid::new_v4();
  sql("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", id, task(project()),
      dir_.string());
  auto r = fetch(id, "a.txt");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(parsed(r).value("message", ""), "An internal error occurred. Please try again.");
  // An id without a row is a 404, in contrast to the 500 for a row whose directory cannot be
  // provided.
  EXPECT_EQ(fetch(utils::Uuid::new_v4(), "a.txt").status, 404u);
}

}  // namespace
}  // namespace zq::server::routes::testing
