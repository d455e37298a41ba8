/*
 * Runs the same two query functions on a pool, a pooled connection, a bare connection and a
 * transaction, and checks that a pool's time-out reaches the caller through Executor.
 */
#include "db/executor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "db/db_service.h"
#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using namespace std::chrono_literals;

// A query written once against Executor.
std::expected<std::int64_t, DbError> count_rows(Executor ex) { return fetch_one<std::int64_t>(ex, "SELECT count(*) FROM t"); }
std::expected<void, DbError> insert_row(Executor ex) { return execute_void(ex, "INSERT INTO t VALUES (1)"); }

TEST(ExecutorTest, OneQueryRunsOnEveryKindOfExecutor) {
  test::TempDir dir;
  PoolOptions options = DBService::base_connect_options(dir.path());
  // With one connection and a short limit, the time-out below is certain and quick: while that
  // connection is held, a query on the pool waits 100 ms and fails.
  options.max_connections = 1;
  options.acquire_timeout = 100ms;
  auto pool = Pool::open(options);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(execute(*pool, "CREATE TABLE t (v)"));

  const Pool& shared = *pool;
  ASSERT_TRUE(insert_row(shared));
  {
    auto held = pool->acquire();
    ASSERT_TRUE(held);
    ASSERT_TRUE(insert_row(*held));
    ASSERT_TRUE(insert_row(**held));
    // The pool's one connection is taken: its failure comes back through.
    auto busy = count_rows(shared);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind(), DbErrorKind::PoolTimedOut);

    auto tx = Transaction::begin(*held);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_row(*tx));
    // One row came through the pool, two through the held connection, and the fourth is this
    // transaction's own uncommitted insert.
    EXPECT_EQ(*count_rows(*tx), 4);
  }  // rolled back
  EXPECT_EQ(*count_rows(shared), 3);
}

}  // namespace
}  // namespace zq::db
