/*
 * These tests run the theme file's reading and writing against a real temporary directory that the
 * data directory variable points at. A test puts raw bytes in place or calls write_theme_file,
 * then checks both the returned value and which files are left behind. Written files are compared
 * as exact text, because the layout on disk is part of the contract. The calls run on one thread,
 * so no test takes the file lock.
 */
#include "server/routes/theme/theme_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zq::server::routes::theme {
namespace {

namespace fs = std::filesystem;

class ThemeFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "theme-customization.json"; }
  fs::path corrupted() const { return dir_ / "theme-customization.json.corrupted"; }
  // Binary mode here and in text_of keeps line ends and odd bytes exactly as given, which the
  // exact comparisons rely on.
  void put(const fs::path& path, std::string_view text) const { std::ofstream(path, std::ios::binary) << text; }
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void expect_default(const ThemeCustomizationFile& f) {
    EXPECT_EQ(f.version, 1u);
    EXPECT_FALSE(f.active_theme_id);
    EXPECT_TRUE(f.themes.empty());
  }

  // Must stay declared before data_dir_, whose initializer reads its path; members are built in
  // this order and destroyed in reverse.
  test::TempDir dir_;
  test::ScopedEnv data_dir_{"ZQ_DATA_DIR", dir_.path().c_str()};
};

TEST_F(ThemeFile, AMissingFileReadsAsTheDefaultAndIsNotCreated) {
  expect_default(read_theme_file());
  EXPECT_EQ(theme_file_path(), file());
  // An empty directory shows that neither the read nor the path lookup left a file behind.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(ThemeFile, ADamagedFileIsMovedAsideReplacingAnEarlierOne) {
  const std::string good = R"({"version":1,"themes":[]})";
  // The cases are no text, only blanks, a byte order mark, trailing text, a second document, no
  // version, a negative version, a theme without updated_at and a decoration whose slot "Floating"
  // is unknown.
  for (const std::string& damaged : {
           std::string(),
           std::string(" \t\r\n"),
           "\xEF\xBB\xBF" + good,
           good + " x",
           good + "{}",
           std::string(R"({"themes":[]})"),
           std::string(R"({"version":-1,"themes":[]})"),
           std::string(R"({"version":1,"themes":[{"id":"a","name":"A","created_at":"c"}]})"),
           std::string(R"({"version":1,"themes":[{"id":"a","name":"A","created_at":"c","updated_at":"u",)"
                       R"("decorations":[{"slot":"Floating","content":"x","content_type":"File"}]}]})"),
       }) {
    // Put back on every round, so each move aside has to replace an existing file.
    put(corrupted(), "earlier");
    put(file(), damaged);
    expect_default(read_theme_file());
    EXPECT_FALSE(fs::exists(file())) << damaged;
    EXPECT_EQ(text_of(corrupted()), damaged);
  }
}

TEST_F(ThemeFile, AFileThatIsNoTextIsLeftWhereItIs) {
  // The byte 0xFF never occurs in UTF-8, so this reads as unreadable rather than damaged and is
  // not moved aside.
  put(file(), "{\"version\":1,\"themes\":[],\"x\":\"\xff\"}");
  expect_default(read_theme_file());
  EXPECT_TRUE(fs::exists(file()));
  fs::remove(file());
  // A directory under the file's name stands for a path that exists but cannot be read as a file.
  fs::create_directory(file());
  expect_default(read_theme_file());
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_FALSE(fs::exists(corrupted()));
}

TEST_F(ThemeFile, SurroundingWhitespaceIsAllowed) {
  put(file(), " \r\n\t{\"version\": 7, \"themes\": []}\n\n");
  EXPECT_EQ(read_theme_file().version, 7u);
  EXPECT_FALSE(fs::exists(corrupted()));
}

TEST_F(ThemeFile, WritesThePrettyLayoutAndReadsItBack) {
  // Parsing drops the null "brand", so the first theme is written with empty colors, while the
  // second, which never had colors, is written without that key.
  auto f = utils::json::from_json<ThemeCustomizationFile>(
      R"({"version":2,"themes":[{"id":"a","name":"A","colors":{"brand":null},"decorations":[{"slot":"CornerTopRight",)"
      R"("content":"logo.png","content_type":"File","opacity":0.5,"position":{"top":"1px"},"z_index":-1}],)"
      R"("created_at":"c","updated_at":"u"},{"id":"b","name":"B","decorations":[],"created_at":"c","updated_at":"u"}]})");
  ASSERT_TRUE(f) << f.error().to_string();
  ASSERT_TRUE(write_theme_file(*f));
  EXPECT_EQ(text_of(file()), R"({
  "version": 2,
  "active_theme_id": null,
  "themes": [
    {
      "id": "a",
      "name": "A",
      "colors": {},
      "decorations": [
        {
          "slot": "CornerTopRight",
          "content": "logo.png",
          "content_type": "File",
          "opacity": 0.5,
          "position": {
            "top": "1px"
          },
          "z_index": -1
        }
      ],
      "created_at": "c",
      "updated_at": "u"
    },
    {
      "id": "b",
      "name": "B",
      "decorations": [],
      "created_at": "c",
      "updated_at": "u"
    }
  ]
})");
  auto back = read_theme_file();
  EXPECT_EQ(utils::json::to_json(back), utils::json::to_json(*f));

  ASSERT_TRUE(write_theme_file({}));
  EXPECT_EQ(text_of(file()), "{\n  \"version\": 1,\n  \"active_theme_id\": null,\n  \"themes\": []\n}");
}

TEST_F(ThemeFile, AWriteThatCannotLandIsAnIoErrorAndLeavesNoTemporaryFile) {
  // A regular file cannot replace a directory, so the write fails; the child "kept" shows that the
  // directory was not emptied on the way.
  fs::create_directories(file() / "kept");
  auto written = write_theme_file({});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind_name(), "Io");
  EXPECT_TRUE(fs::exists(file() / "kept"));
  // The iterator does not descend, so the one entry counted is the directory itself, and a
  // leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zq::server::routes::theme
