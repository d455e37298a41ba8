/*
 * Drives the theme asset routes over HTTP: hand-built multipart bodies are posted, then the checks
 * look at the reply and at the files left on disk. `part` and `form` build a body, the `upload`
 * overloads send it, and `message` and `text_of` read the two kinds of result. The fixture gives
 * each test its own data directory through ZQ_DATA_DIR, so tests don't see each other's files,
 * while uploads within one test share a folder. Messages are mostly compared in full, so rewording
 * one in a handler fails here.
 */
#include "server/routes/routes_test_fixture.h"

#include <fstream>
#include <sstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;

// Same value as kMaxAssetBytes, written out so that a change to that constant makes the limit test
// fail.
constexpr std::size_t kLimit = 5'242'880;

// One form field. An unset `file_name` or `type` leaves its text out of the body, whereas an empty
// `file_name` is sent as `filename=""`; the route treats those two differently. `part` fills the
// members by position, so their order matters.
struct Part {
  std::optional<std::string> file_name;
  std::string data;
  std::optional<std::string> type;
  std::string name;
};

Part part(std::optional<std::string> file_name, std::string data, std::optional<std::string> type = {},
          std::string name = "file") {
  return {std::move(file_name), std::move(data), std::move(type), std::move(name)};
}

// The boundary must match the one in the header `upload` sends. Names and data go in unescaped, so
// a quote or line break in a name would change the form's structure. `pad_to` only lengthens: a
// body already that long is left as it is.
std::string form(const std::vector<Part>& parts, std::size_t pad_to = 0) {
  std::string body;
  for (const auto& p : parts) {
    body += "--XYZ\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.file_name) body += "; filename=\"" + *p.file_name + "\"";
    body += "\r\n";
    if (p.type) body += "Content-Type: " + *p.type + "\r\n";
    body += "\r\n" + p.data + "\r\n";
  }
  body += "--XYZ--\r\n";
  // Padding after the closing delimiter makes the body the exact size asked.
  if (body.size() < pad_to) body.append(pad_to - body.size(), ' ');
  return body;
}

class ThemeAssets : public ApiTest {
 protected:
  // Takes the raw body so that a test can also send a malformed one.
  test::HttpReply upload(std::string body) {
    return test::HttpClient(server_->port())
        .request("POST", "/api/theme/assets", {{"Content-Type", "multipart/form-data; boundary=XYZ"}}, std::move(body));
  }
  test::HttpReply upload(Part p) { return upload(form({std::move(p)})); }
  static std::string message(const test::HttpReply& r) { return json(r)["message"]; }
  fs::path assets() const { return data_ / "themes"; }
  // A missing file reads as empty text, so comparing with non-empty content also proves that the
  // file exists.
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Must stay above `data_env_`, which takes its path from here; the variable is also restored
  // before the directory object is destroyed.
  test::TempDir data_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_.path().c_str()};
};

TEST_F(ThemeAssets, UploadNamesAreSanitisedInsideTheFolder) {
  struct Case {
    std::optional<std::string> given;
    std::string stored;
  };
  // Each refused character turns into one underscore: the four-byte emoji gives a single `_`,
  // while two stray bytes that aren't valid UTF-8 give two. Letters and digits of other scripts
  // stay. In `../x.png` only the slash is replaced, which leaves the plain name `.._x.png`.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "asset.png"},
           {"my logo (1).png", "my_logo__1_.png"},
           {"../x.png", ".._x.png"},
           {"Ära.svg", "Ära.svg"},
           {"a/b|c:d.png", "a_b_c_d.png"},
           {"日本１٣.webp", "日本１٣.webp"},
           {"x\xff\xc3.gif", "x__.gif"},
           {"smile😀.png", "smile_.png"},
       }) {
    auto r = upload(part(c.given, "bytes of " + c.stored, "image/png"));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(json(r)["data"], (nlohmann::json{{"filename", c.stored}}));
    EXPECT_EQ(text_of(assets() / c.stored), "bytes of " + c.stored);
  }
  auto parent = upload(part("..", "x"));
  EXPECT_EQ(parent.status, 400u);
  EXPECT_EQ(message(parent), "Invalid filename: path traversal detected");
  // An empty name is refused, unlike an absent one, which is stored as `asset.png` above.
  for (const std::string name : {"", "."}) {
    auto folder = upload(part(name, "x"));
    EXPECT_EQ(folder.status, 400u) << name;
    EXPECT_EQ(message(folder), "Invalid filename") << name;
  }
  // 251 letters plus `.png` make exactly 255 bytes, the longest name accepted; one more letter
  // makes 256. `wide` shows that bytes are counted, not characters.
  const std::string longest(251, 'a');
  EXPECT_EQ(upload(part(longest + ".png", "x")).status, 200u);
  std::string wide;  // 90 characters, 270 bytes
  for (int i = 0; i < 90; ++i) wide += "日";
  for (const std::string& name : {std::string(300, 'a'), longest + "a.png", wide}) {
    auto overlong = upload(part(name, "x"));
    EXPECT_EQ(overlong.status, 400u) << name.size();
    EXPECT_EQ(message(overlong), "Invalid filename: longer than 255 bytes");
  }

  // A second upload under the same stored name replaces the first.
  ASSERT_EQ(upload(part("my logo [1].png", "new")).status, 200u);
  // `my logo (1).png` from the table above and `my logo [1].png` both map to this stored name, so
  // different upload names can meet in one file.
  EXPECT_EQ(text_of(assets() / "my_logo__1_.png"), "new");
}

TEST_F(ThemeAssets, TheFirstPartNamedFileIsTheUpload) {
  // Parts with another field name are passed over and later `file` parts are ignored without an
  // error.
  auto r = upload(form({part("skip.png", "no", std::nullopt, "image"),
                        part("first.png", "one"),
                        part("second.png", "two")}));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(json(r)["data"]["filename"], "first.png");
  EXPECT_FALSE(fs::exists(assets() / "second.png"));
  EXPECT_FALSE(fs::exists(assets() / "skip.png"));

  auto none = upload(form({part("a.png", "x", std::nullopt, "files")}));
  EXPECT_EQ(none.status, 400u);
  EXPECT_EQ(message(none), "No file field found in upload");
  // The body stops without a closing delimiter, so even its well-formed headers don't make it a
  // valid upload.
  auto broken = upload("--XYZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nno end");
  EXPECT_EQ(broken.status, 400u);
  EXPECT_EQ(message(broken), "Failed to upload file. Please ensure the file is valid and try again.");
  // A request that isn't multipart gets a 400 without a JSON body, so `message` can't be used on
  // it.
  auto plain = test::HttpClient(server_->port()).request("POST", "/api/theme/assets", {{"Content-Type", "text/plain"}}, "x");
  EXPECT_EQ(plain.status, 400u);
  EXPECT_EQ(plain.header("Content-Type").value_or("").find("json"), std::string::npos);
}

TEST_F(ThemeAssets, OnlyImageTypesMayBeDeclared) {
  auto html = upload(part("page.html", "<script>1</script>", "text/html"));
  EXPECT_EQ(html.status, 400u);
  EXPECT_EQ(message(html),
            "Unsupported file type: text/html. Allowed: image/png, image/jpeg, image/webp, image/gif, image/svg+xml");
  // The declared type is matched case-sensitively; 22 is the length of the expected prefix.
  EXPECT_EQ(message(upload(part("a.png", "x", "image/PNG"))).substr(0, 22),
            "Unsupported file type:");
  EXPECT_FALSE(fs::exists(assets() / "page.html"));
  // Only a declared type is checked: with no Content-Type on the part the same page is stored, and
  // it is later served by its extension.
  EXPECT_EQ(upload(part("page.html", "<script>1</script>")).status, 200u);
  EXPECT_EQ(call("GET", "/api/theme/assets/page.html").header("Content-Type"), "text/html");
}

TEST_F(ThemeAssets, TheRequestBodyIsLimited) {
  // The form's own text takes 85 bytes here, so 115 spaces of padding bring the body to exactly
  // the limit. The 200 bytes held back must stay larger than that text.
  const std::string fits = form({part("big.png", std::string(kLimit - 200, 'a'))}, kLimit);
  ASSERT_EQ(fits.size(), kLimit);
  EXPECT_EQ(upload(fits).status, 200u);
  EXPECT_EQ(fs::file_size(assets() / "big.png"), kLimit - 200);

  // The limit counts the whole body, not just the picture. The first body is one byte over
  // although its file would fit; in the second the file alone fills the limit and the form text
  // exceeds it.
  for (const std::string& body :
       {form({part("over.png", std::string(kLimit - 200, 'b'))}, kLimit + 1),
        form({part("over.png", std::string(kLimit, 'b'))})}) {
    auto r = upload(body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(message(r), "Failed to upload file. Please ensure the file is valid and try again.");
  }
  EXPECT_FALSE(fs::exists(assets() / "over.png"));
}

TEST_F(ThemeAssets, AnUploadReplacesALinkInsteadOfWritingThroughIt) {
  test::TempDir outside;
  fs::create_directories(assets());
  // The link's target doesn't exist yet, so a write that followed the link would create it and be
  // noticed below.
  fs::create_symlink(outside / "planted.png", assets() / "logo.png");
  auto r = upload(part("logo.png", "mine", "image/png"));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_FALSE(fs::exists(outside / "planted.png"));
  EXPECT_FALSE(fs::is_symlink(assets() / "logo.png"));
  EXPECT_EQ(text_of(assets() / "logo.png"), "mine");
}

// Files are uploaded without a declared type, so names such as `page.html` get through and the
// served type depends on the name alone. `photo.JPG` shows that the extension's case doesn't
// matter. SVG gets the content policy but isn't sent as an attachment; HTML and unknown types get
// both headers.
TEST_F(ThemeAssets, ServedFilesCarryTheirTypeAndGuards) {
  struct Case {
    std::string name;
    std::string type;
    bool sandboxed;
    bool attached;
  };
  for (const auto& c : std::vector<Case>{
           {"logo.png", "image/png", false, false},
           {"photo.JPG", "image/jpeg", false, false},
           {"pattern.webp", "image/webp", false, false},
           {"Ära.svg", "image/svg+xml", true, false},
           {"page.html", "text/html", true, true},
           {"LICENSE", "application/octet-stream", true, true},
           {"data.zzz", "application/octet-stream", true, true},
       }) {
    ASSERT_EQ(upload(part(c.name, "content of " + c.name)).status, 200u);
    auto r = call("GET", "/api/theme/assets/" + c.name);
    ASSERT_EQ(r.status, 200u) << c.name;
    EXPECT_EQ(r.body, "content of " + c.name);
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Content-Security-Policy").has_value(), c.sandboxed) << c.name;
    EXPECT_EQ(r.header("Content-Disposition").has_value(), c.attached) << c.name;
  }
  // `%C3%84` is the UTF-8 form of `Ä`; the loop asked for the same file with the raw bytes.
  EXPECT_EQ(call("GET", "/api/theme/assets/%C3%84ra.svg").status, 200u);
}

TEST_F(ThemeAssets, NamesThatCouldLeaveTheFolderAreRefused) {
  test::TempDir outside;
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directories(assets());
  // The link has a harmless-looking name, so only a check of where it leads can refuse it; hence
  // its different message in the table.
  fs::create_symlink(outside / "secret.txt", assets() / "leak.png");
  struct Case {
    std::string target;
    unsigned status;
    std::string message;
  };
  // Names are judged after percent-decoding, so `%2F` and `%5C` count as separators, and the
  // not-found message shows `a b.png` for `a%20b.png`. Two dots in a row are refused even inside a
  // name. A missing asset answers 400, not 404.
  for (const auto& c : std::vector<Case>{
           {"a..b.png", 400, "Invalid filename"},
           {"..", 400, "Invalid filename"},
           {"a%2Fb.png", 400, "Invalid filename"},
           {"%2E%2E%2Fsecret.txt", 400, "Invalid filename"},
           {"a%5Cb.png", 400, "Invalid filename"},
           {"leak.png", 400, "Invalid filename: path traversal detected"},
           {"missing.png", 400, "Theme asset not found: missing.png"},
           {"a%20b.png", 400, "Theme asset not found: a b.png"},
       }) {
    auto r = call("GET", "/api/theme/assets/" + c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(message(r), c.message) << c.target;
  }
  EXPECT_EQ(call("GET", "/api/theme/assets/a%00.png").status, 400u);
}

}  // namespace
}  // namespace zq::server::routes::testing
