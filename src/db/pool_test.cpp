#include "db/pool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "db/db_service.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using namespace std::chrono_literals;

mode_t file_mode(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(PoolTest, EveryConnectionOfAFullHookedPoolHasThePragmasAndRanTheHook) {
  test::TempDir dir;
  std::atomic<int> hooked{0};
  DbConfig config{.data_dir = dir.path(), .app_version = "0.9.0"};
  auto pool = DBService::create_pool(config, [&](Connection&) -> std::expected<void, DbError> {
    ++hooked;
    return {};
  });
  ASSERT_TRUE(pool) << pool.error().message();
  EXPECT_EQ(hooked, 1);  // the first connection opens with the pool

  std::vector<PooledConnection> held;
  for (std::size_t i = 0; i < DBService::kHookedPoolSize; ++i) {
    auto c = pool->acquire();
    ASSERT_TRUE(c) << c.error().message();
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(hooked, 16);
  const std::pair<const char*, std::int64_t> expected[] = {
      {"foreign_keys", 1}, {"synchronous", 1}, {"cache_size", -64000}, {"mmap_size", 268435456}, {"temp_store", 2}};
  for (auto& c : held) {
    EXPECT_EQ(*fetch_one<std::string>(c, "PRAGMA journal_mode"), "wal");
    for (const auto& [name, value] : expected) {
      auto got = fetch_one<std::int64_t>(c, std::string("PRAGMA ") + name);
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(*got, value) << name;
    }
  }

  // The database and its side files stay private to the user.
  auto made = execute(held.front(), "CREATE TABLE a (x)");
  ASSERT_TRUE(made) << made.error().message();
  const auto db = DBService::database_path(dir.path());
  EXPECT_EQ(file_mode(db), 0600u);
  EXPECT_EQ(file_mode(db.string() + "-wal"), 0600u);
  EXPECT_EQ(file_mode(db.string() + "-shm"), 0600u);
}

TEST(PoolTest, AcquireWaitsForAReleaseAndTimesOutWhenNoneComes) {
  test::TempDir dir;
  PoolOptions o = DBService::base_connect_options(dir.path());
  o.max_connections = 2;
  o.acquire_timeout = 300ms;
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);

  auto timed_out = pool->acquire();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), DbErrorKind::PoolTimedOut);

  std::thread releaser([moved = std::move(*a)]() mutable {
    std::this_thread::sleep_for(50ms);
    PooledConnection gone = std::move(moved);
  });
  auto c = pool->acquire();
  releaser.join();
  EXPECT_TRUE(c) << c.error().message();
  EXPECT_EQ(pool->size(), 2u);
}

TEST(PoolTest, IdleAndOldConnectionsAreReplaced) {
  test::TempDir dir;
  int opened = 0;
  PoolOptions o = DBService::base_connect_options(dir.path());
  o.idle_timeout = 50ms;
  o.hook = [&](Connection&) -> std::expected<void, DbError> {
    ++opened;
    return {};
  };
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  { auto again = pool->acquire(); }
  EXPECT_EQ(opened, 1);  // reused while fresh
  std::this_thread::sleep_for(80ms);
  { auto later = pool->acquire(); }
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(PoolTest, FailingHookFailsTheOpen) {
  test::TempDir dir;
  DbConfig config{.data_dir = dir.path(), .app_version = "0.9.0"};
  auto pool = DBService::create_pool(config, [](Connection&) -> std::expected<void, DbError> {
    return std::unexpected(DbError(DbErrorKind::Database, "hook refused"));
  });
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "hook refused");
}

TEST(PoolTest, TransactionLeftOpenIsRolledBackWhenTheConnectionReturns) {
  test::TempDir dir;
  PoolOptions o = DBService::base_connect_options(dir.path());
  o.max_connections = 1;
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(execute(*pool, "CREATE TABLE a (x)"));
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO a VALUES (1)"));
  }
  EXPECT_EQ(*fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM a"), 0);
  EXPECT_TRUE(execute(*pool, "INSERT INTO a VALUES (2)"));
}

TEST(PoolTest, OpenFailsWhenTheDataDirectoryIsMissing) {
  test::TempDir dir;
  auto pool = Pool::open(DBService::base_connect_options(dir / "missing"));
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().kind(), DbErrorKind::Database);
}

}  // namespace
}  // namespace zq::db
