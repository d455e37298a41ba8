/*
 * Drives ImageService through its public calls and then checks both sides of the result: the
 * returned row or error, and the files left on disk. The name helpers are tested alone from tables
 * of input and expected output. Every other test uses a fixture that opens a service on an image
 * directory inside a fresh temporary directory, which also holds the worktrees and link targets
 * the tests set up. Outcomes that a call reports only by logging are read through a LogCapture,
 * which has to exist before that call.
 */
#include "services/files/image/image_service.h"

#include "db/query.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <regex>

namespace zq::services::image {
namespace {

namespace fs = std::filesystem;
using db::models::Image;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts direct entries of any kind, links and subdirectories included, and throws when `dir` does
// not exist.
std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class ImageServiceTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    auto s = ImageService::create(pool(), files_ / "cache" / "images");
    ASSERT_TRUE(s);
    service_.emplace(std::move(*s));
  }
  const ImageService& svc() const { return *service_; }

  test::TempDir files_;
  // Optional because the service has no default constructor and can only be filled in SetUp.
  // Declared after `files_`, so it is destroyed before the directory it works in.
  std::optional<ImageService> service_;
};

// The limit of 50 counts bytes, but a character is never split: "漢" takes 3 bytes in UTF-8, so 17
// of them (51 bytes) are cut to 16 (48 bytes). In "a-b.c.d" only ".d" is the extension; the "-"
// and "." left in the stem are dropped, giving "abc".
TEST(SanitizeFilename, KeepsLettersDigitsAndUnderscoresOfTheStem) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"My Photo (1).PNG", "my_photo_1"},
      {"Résumé Scan.JPG", "résumé_scan"},
      {"notes", "notes"},
      {"!!!.gif", "image"},
      {"../../x.png", "x"},
      {".hidden", "hidden"},
      {"..", "file"},
      {"a-b.c.d", "abc"},
      {std::string(60, 'A') + ".png", std::string(50, 'a')},
      {[] { std::string s; for (int i = 0; i < 17; ++i) s += "漢"; return s; }() + ".png",
       [] { std::string s; for (int i = 0; i < 16; ++i) s += "漢"; return s; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.in), c.out) << c.in;
}

// The letters a to p make 16 characters, the longest extension kept; adding q makes 17 and falls
// back to "png". Case is kept here ("PNG"), while the MIME lookup ignores it. A dot in a directory
// name or at the start of the file name does not begin an extension.
TEST(StoredExtension, OnlyShortAsciiAlphanumericExtensionsSurvive) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a.PNG", "PNG"},       {"notes", "png"},         {"a.", "png"},
      {".bashrc", "png"},     {"a.tar.gz", "gz"},       {"x.svg", "svg"},
      {"x.p h", "png"},       {"x.é", "png"},           {"x.abcdefghijklmnop", "abcdefghijklmnop"},
      {"x.abcdefghijklmnopq", "png"}, {"dir.d/name", "png"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_extension(c.in), c.out) << c.in;
  EXPECT_EQ(image_mime_type("JPG"), "image/jpeg");
  EXPECT_EQ(image_mime_type("txt"), std::nullopt);
}

TEST_F(ImageServiceTest, AFileWhereTheDirectoryGoesIsRefused) {
  std::ofstream(files_ / "not-a-dir") << "x";
  EXPECT_FALSE(ImageService::create(pool(), files_ / "not-a-dir"));
  EXPECT_TRUE(ImageService::create(pool(), files_ / "cache" / "images")) << "an existing directory is fine";
}

TEST_F(ImageServiceTest, StoresOnceByContentUnderAGeneratedName) {
  auto first = svc().store_image("pixels", "Résumé Scan.JPG");
  ASSERT_TRUE(first) << first.error().to_string();
  // The 36 characters are the UUID in its hyphenated text form, followed by the sanitized stem and
  // the extension in its original case.
  EXPECT_TRUE(std::regex_match(first->file_path, std::regex("[0-9a-f-]{36}_résumé_scan\\.JPG")));
  EXPECT_EQ(first->mime_type, "image/jpeg");
  EXPECT_EQ(first->original_name, "Résumé Scan.JPG");
  EXPECT_EQ(first->hash.size(), 64u);
  EXPECT_EQ(read_file(svc().get_absolute_path(*first)), "pixels");

  // The same bytes under another name return the first row unchanged: the second name and its
  // extension are dropped and no second file appears.
  auto again = svc().store_image("pixels", "other.gif");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->original_name, "Résumé Scan.JPG");
  EXPECT_EQ(files_in(svc().image_dir()), 1u);

  // This needs content not stored before; repeating "pixels" would return the first row, and the
  // name with "../" would never be used to build a path.
  auto traversal = svc().store_image("other", "../../x.png");
  ASSERT_TRUE(traversal);
  EXPECT_EQ(svc().get_absolute_path(*traversal).parent_path(), svc().image_dir());
}

TEST_F(ImageServiceTest, SizeLimitIsInclusive) {
  // The limit is 20 * 1024 * 1024 = 20971520 bytes. Exactly that many are accepted, and one more
  // is refused with both numbers in the message.
  EXPECT_TRUE(svc().store_image(std::string(kMaxImageBytes, 'x'), "a.png"));
  auto big = svc().store_image(std::string(kMaxImageBytes + 1, 'x'), "a.png");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(), "Image too large: 20971521 bytes (max: 20971520 bytes)");
}

// Each round uses new content, so each round races for a first insert. The final count of 20 files
// for 120 uploads shows that uploads which lost the race left no file of their own behind.
TEST_F(ImageServiceTest, RacingUploadsOfOneContentShareARowAndLeaveNoStrayFile) {
  constexpr int kRounds = 20;
  constexpr int kUploaders = 6;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready = 0;
    // Every slot starts as an error, so a slot no thread filled would fail the check below. Each
    // thread writes only its own element, which is why no lock is needed.
    std::vector<std::expected<Image, ImageError>> results(kUploaders, std::unexpected(ImageError(ImageError::NotFound{})));
    std::vector<std::thread> threads;
    for (int i = 0; i < kUploaders; ++i)
      threads.emplace_back([&, i] {
        // Threads spin until all six have started, so the store calls overlap as closely as
        // possible.
        ++ready;
        while (ready < kUploaders) std::this_thread::yield();
        results[i] = svc().store_image("content " + std::to_string(round), fmt::format("u{}.png", i));
      });
    // Joining comes before any assertion: ASSERT_TRUE returns from the test, and destroying a
    // thread that is still joinable would terminate the process.
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->id, results[0]->id);
    }
  }
  EXPECT_EQ(files_in(svc().image_dir()), static_cast<std::size_t>(kRounds));
}

TEST_F(ImageServiceTest, DeletesFileAndRowAndToleratesEitherMissing) {
  EXPECT_TRUE(svc().delete_image(utils::Uuid::new_v4()));
  auto img = svc().store_image("a", "a.png");
  ASSERT_TRUE(img);
  // With the file already gone, deletion must still succeed and remove the row.
  fs::remove(svc().get_absolute_path(*img));
  EXPECT_TRUE(svc().delete_image(img->id));
  EXPECT_FALSE(svc().get_image(img->id)->has_value());
}

TEST_F(ImageServiceTest, OrphanCleanupKeepsLinkedImages) {
  auto task = add_task(add_project());
  auto linked = svc().store_image("a", "a.png");
  auto orphan = svc().store_image("b", "b.png");
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {linked->id}));
  test::LogCapture logs;
  ASSERT_TRUE(svc().delete_orphaned_images());
  EXPECT_TRUE(svc().get_image(linked->id)->has_value());
  EXPECT_FALSE(svc().get_image(orphan->id)->has_value());
  EXPECT_EQ(logs.count("Image cleanup completed: 1 deleted, 0 failed"), 1);
}

TEST_F(ImageServiceTest, CopiesOnlyWhatIsMissingWithAGitignore) {
  auto a = *svc().store_image("a", "a.png");
  auto b = *svc().store_image("b", "b.png");
  const auto target = files_ / "wt" / kTaskImagesDir;
  fs::create_directories(target);
  // The text "kept" differs from the stored contents "a" and "b", so an overwrite would be
  // visible. With both files present nothing is copied, and then no .gitignore is written either.
  std::ofstream(target / a.file_path) << "kept";
  std::ofstream(target / b.file_path) << "kept";
  ASSERT_TRUE(svc().copy_images(files_ / "wt", {a, b}));
  EXPECT_FALSE(fs::exists(target / ".gitignore"));

  fs::remove(target / b.file_path);
  ASSERT_TRUE(svc().copy_images(files_ / "wt", {a, b}));
  EXPECT_EQ(read_file(target / ".gitignore"), "*\n");
  EXPECT_EQ(read_file(target / a.file_path), "kept");
  EXPECT_EQ(read_file(target / b.file_path), "b");
}

TEST_F(ImageServiceTest, AStoredFileLinkedOutOfTheDirectoryCountsAsMissing) {
  auto a = *svc().store_image("a", "a.png");
  std::ofstream(files_ / "secret") << "secret";
  fs::remove(svc().get_absolute_path(a));
  // The link sits at the exact path the row names, so only resolving it shows that the file lies
  // outside the image directory.
  fs::create_symlink(files_ / "secret", svc().get_absolute_path(a));
  EXPECT_FALSE(svc().stored_file(a));
  test::LogCapture logs;
  ASSERT_TRUE(svc().copy_images(files_ / "wt", {a}));
  EXPECT_FALSE(fs::exists(files_ / "wt" / kTaskImagesDir / a.file_path));
  EXPECT_EQ(logs.count("Missing cache file"), 1);
}

TEST_F(ImageServiceTest, TaskImagesGoBelowTheAgentWorkingDirectory) {
  auto task = add_task(add_project());
  auto a = *svc().store_image("a", "a.png");
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {a.id}));
  ASSERT_TRUE(svc().copy_task_images_to_worktree(files_ / "wt", task, std::string("repo")));
  EXPECT_TRUE(fs::exists(files_ / "wt" / "repo" / kTaskImagesDir / a.file_path));
  // The unknown id is skipped without failing the call, and an empty working directory means the
  // worktree itself.
  ASSERT_TRUE(svc().copy_image_ids_to_worktree(files_ / "wt2", {utils::Uuid::new_v4(), a.id}, std::string()));
  EXPECT_TRUE(fs::exists(files_ / "wt2" / kTaskImagesDir / a.file_path));

  // A working directory that leaves the worktree is never joined onto it.
  const auto outside = files_ / "outside";
  fs::create_directories(files_ / "wt3");
  fs::create_symlink(outside, files_ / "wt3" / "out");
  // Four ways out: an absolute path, a leading "..", a path that climbs out only after entering
  // "repo", and a link inside the worktree. The target was never created, so its absence
  // afterwards proves that nothing was written through any of them.
  for (const std::string& dir : {outside.string(), std::string("../outside"), std::string("repo/../../outside"),
                                 std::string("out/x")}) {
    EXPECT_FALSE(svc().copy_task_images_to_worktree(files_ / "wt3", task, dir)) << dir;
    EXPECT_FALSE(svc().copy_image_ids_to_worktree(files_ / "wt3", {a.id}, dir)) << dir;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(files_ / "wt3" / kTaskImagesDir));
}

TEST_F(ImageServiceTest, TheStoreIsPrivate) {
  auto a = svc().store_image("secret", "s.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(fs::status(svc().image_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(svc().get_absolute_path(*a)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A store left wider by an older version or by hand is made private when
// the service starts; what its links lead to is not touched.
TEST_F(ImageServiceTest, AnExistingStoreWithWiderPermissionsIsMadePrivate) {
  const fs::path dir = files_ / "old" / "images";
  fs::create_directories(dir);
  std::ofstream(dir / "a.png") << "a";
  std::ofstream(dir / "b.png") << "b";
  std::ofstream(files_ / "outside.txt") << "o";
  // Modes are set explicitly because those given at creation depend on the umask.
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir / "a.png", fs::perms(0644));
  fs::permissions(dir / "b.png", fs::perms(0600));
  fs::permissions(files_ / "outside.txt", fs::perms(0644));
  // Changing permissions follows links by default, so tightening this entry carelessly would turn
  // outside.txt from 0644 into 0600.
  fs::create_symlink(files_ / "outside.txt", dir / "link.png");

  ASSERT_TRUE(ImageService::create(pool(), dir));
  EXPECT_EQ(test::file_mode(dir), 0700u);
  EXPECT_EQ(test::file_mode(dir / "a.png"), 0600u);
  EXPECT_EQ(test::file_mode(dir / "b.png"), 0600u);
  EXPECT_EQ(test::file_mode(files_ / "outside.txt"), 0644u);
}

}  // namespace
}  // namespace zq::services::image
