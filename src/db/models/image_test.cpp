/*
 * Checks the image queries on the fixture's migrated database: storing and looking up, sharing one
 * row between equal contents, linking to tasks, finding orphans and deleting. The fixture's
 * helpers store a small image per hash and turn a result list into sorted hashes, so tests can
 * name images by hash. Plain SQL sets up what the model has no call for, such as a NULL size or
 * chosen link times.
 */
#include "db/models/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/query.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class ImageTest : public test::MigratedDbTest {
 protected:
  // The path comes from the hash, so "aa" is stored at aa.png with 10 bytes. A failed create is
  // reported and yields an empty Image; EXPECT does not stop the test.
  Image image(const std::string& hash) {
    auto i = Image::create(pool(), CreateImage{hash + ".png", "shot.png", "image/png", 10, hash}, Uuid::new_v4());
    EXPECT_TRUE(i) << i.error().message();
    return i.value_or(Image{});
  }
  std::vector<std::string> hashes(const std::expected<std::vector<Image>, DbError>& images) {
    EXPECT_TRUE(images) << images.error().message();
    std::vector<std::string> out;
    for (const auto& i : *images) out.push_back(i.hash);
    // Orphans are queried without an ORDER BY, so the hashes are sorted before they are compared.
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(ImageTest, CreateAndLookups) {
  const Image a = image("aa");
  EXPECT_EQ(a.size_bytes, 10);
  EXPECT_EQ(a.mime_type, "image/png");
  EXPECT_EQ((*Image::find_by_id(pool(), a.id))->hash, "aa");
  EXPECT_EQ((*Image::find_by_hash(pool(), "aa"))->id, a.id);
  EXPECT_EQ((*Image::find_by_file_path(pool(), "aa.png"))->id, a.id);
  // Paths are compared as exact text: a leading slash or another letter case finds nothing.
  EXPECT_EQ(*Image::find_by_file_path(pool(), "/aa.png"), std::nullopt);
  EXPECT_EQ(*Image::find_by_file_path(pool(), "AA.png"), std::nullopt);
  EXPECT_EQ(*Image::find_by_hash(pool(), "bb"), std::nullopt);
}

// Rows from before the size was always written hold NULL: they read as 0
// instead of failing every query that meets them.
TEST_F(ImageTest, NullSizeReadsAsZero) {
  const Image a = image("aa");
  ASSERT_TRUE(execute(pool(), "UPDATE images SET size_bytes = NULL"));
  EXPECT_EQ((*Image::find_by_id(pool(), a.id))->size_bytes, 0);
  auto orphans = Image::find_orphaned_images(pool());
  ASSERT_TRUE(orphans) << orphans.error().message();
  EXPECT_EQ(orphans->at(0).size_bytes, 0);
}

// Two uploads of the same new content race past the hash lookup; the second
// insert meets the unique hash and shares the first row instead of failing.
TEST_F(ImageTest, SameContentStoredTwiceSharesOneRow) {
  const Image first = image("same");
  // Only the hash and size match; the stored name shot.png must win over again.png.
  auto second = Image::create(pool(), CreateImage{"other.png", "again.png", std::nullopt, 10, "same"},
                              Uuid::new_v4());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->id, first.id);
  EXPECT_EQ(second->original_name, "shot.png");

  std::vector<Uuid> ids(8);
  std::vector<std::thread> uploads;
  // id refers to the vector's own element, so each thread writes its own slot and needs no lock.
  // The vector must keep its size until the joins are done.
  for (auto& id : ids)
    uploads.emplace_back([&] {
      auto made = Image::create(pool(), CreateImage{"r.png", "r.png", std::nullopt, 1, "race"}, Uuid::new_v4());
      if (made) id = made->id;
    });
  for (auto& t : uploads) t.join();
  // A failed create leaves its slot at the default Uuid, which shows as a mismatch unless all
  // eight fail; the row count below covers that case.
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM images WHERE hash = 'race'"), 1);
}

TEST_F(ImageTest, TaskLinksKeepTheirOrderAndIgnoreRepeats) {
  const Uuid task = add_task(add_project());
  const Image a = image("a"), b = image("b"), c = image("c");
  // c, a, c makes two links, the lone c adds none and b adds the third, hence the count of 3
  // below.
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {c.id, a.id, c.id}));
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {c.id}));
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {b.id}));
  // Gives the links fixed times, day 1 for c, day 2 for a and day 3 for b, so the expected order
  // does not hang on how fast the inserts ran.
  ASSERT_TRUE(execute(pool(), "UPDATE task_images SET created_at = '2026-01-0' || "
                              "(SELECT CASE image_id WHEN ? THEN 1 WHEN ? THEN 2 ELSE 3 END) || ' 00:00:00.000'",
                      c.id, a.id));
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM task_images"), 3);
  auto linked = Image::find_by_task_id(pool(), task);
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked->size(), 3u);
  EXPECT_EQ(linked->at(0).id, c.id);
  EXPECT_EQ(linked->at(1).id, a.id);
  EXPECT_EQ(linked->at(2).id, b.id);
  EXPECT_TRUE(*Image::is_associated_with_task(pool(), task, a.id));

  // The first failing link ends the run; earlier links stay.
  const Image d = image("d");
  const Uuid other = add_task(add_project());
  // d links; the random id belongs to no image and breaks the foreign key; a is valid yet must
  // stay unlinked.
  auto failed = Image::associate_with_task(pool(), other, {d.id, Uuid::new_v4(), a.id});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_foreign_key_violation());
  EXPECT_EQ(Image::find_by_task_id(pool(), other)->size(), 1u);
  EXPECT_FALSE(*Image::is_associated_with_task(pool(), other, a.id));

  ASSERT_TRUE(Image::delete_task_associations(pool(), task));
  EXPECT_TRUE(Image::find_by_task_id(pool(), task)->empty());
  // Dropping a task's links leaves the image row in place.
  EXPECT_TRUE(*Image::find_by_id(pool(), a.id));
}

TEST_F(ImageTest, OrphansAppearWhenTheirLastTaskGoes) {
  const Uuid project = add_project();
  const Uuid t1 = add_task(project), t2 = add_task(project);
  const Image shared = image("shared"), single = image("single");
  image("never");
  // shared hangs on both tasks, single on t1 only and never on none, so deleting t1 frees single
  // and deleting t2 then frees shared.
  ASSERT_TRUE(Image::associate_with_task(pool(), t1, {shared.id, single.id}));
  ASSERT_TRUE(Image::associate_with_task(pool(), t2, {shared.id}));
  EXPECT_EQ(hashes(Image::find_orphaned_images(pool())), std::vector<std::string>{"never"});
  ASSERT_TRUE(execute(pool(), "DELETE FROM tasks WHERE id = ?", t1));
  // The outer parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(hashes(Image::find_orphaned_images(pool())), (std::vector<std::string>{"never", "single"}));
  ASSERT_TRUE(execute(pool(), "DELETE FROM tasks WHERE id = ?", t2));
  EXPECT_EQ(hashes(Image::find_orphaned_images(pool())), (std::vector<std::string>{"never", "shared", "single"}));
}

TEST_F(ImageTest, DeletingAnImageUnlinksItEverywhere) {
  const Uuid project = add_project();
  const Uuid t1 = add_task(project), t2 = add_task(project);
  const Image gone = image("gone"), kept = image("kept");
  ASSERT_TRUE(Image::associate_with_task(pool(), t1, {gone.id, kept.id}));
  ASSERT_TRUE(Image::associate_with_task(pool(), t2, {gone.id}));
  // One delete must clear the links in both tasks, while t1 keeps its other image.
  ASSERT_TRUE(Image::delete_(pool(), gone.id));
  EXPECT_EQ(hashes(Image::find_by_task_id(pool(), t1)), std::vector<std::string>{"kept"});
  EXPECT_TRUE(Image::find_by_task_id(pool(), t2)->empty());
}

}  // namespace
}  // namespace zq::db::models
