/*
 * Tests the pool against real database files in temporary directories: settings, file modes,
 * limits, expiry, trimming, hook failure and rollback on return. Hooks that count their calls show
 * whether a connection was opened or reused. One test drives a separate writer process through
 * pipes, to observe its file locks from outside and to kill it without a clean shutdown.
 */
#include "db/pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "db/db_service.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::db {
namespace {

using namespace std::chrono_literals;

// Keeps only the permission bits, so the result compares directly with an octal mode such as 0600.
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
  // Pool::open() has already returned its first connection as idle, so this loop reuses that one
  // and opens the rest. Holding them all in `held` forces distinct connections: 1 + 15 gives the
  // 16 hook calls expected below.
  for (std::size_t i = 0; i < DBService::kHookedPoolSize; ++i) {
    auto c = pool->acquire();
    ASSERT_TRUE(c) << c.error().message();
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(hooked, 16);
  // These settings belong to a connection and not to the file, hence the check on each held one.
  // SQLite reads a negative cache_size as KiB, so -64000 is about 64 MB; 268435456 bytes are 256
  // MiB.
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
  // The side files are checked while connections are still held, because SQLite normally deletes
  // them when the last connection closes.
  EXPECT_EQ(file_mode(db.string() + "-wal"), 0600u);
  EXPECT_EQ(file_mode(db.string() + "-shm"), 0600u);
}

// A line from the writer, or "" when none came within a few seconds.
std::string read_line(int fd) {
  std::string line;
  // Reading one byte at a time leaves whatever follows the newline in the pipe for the next call.
  // End of file also ends the line, with what was read so far.
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 60'000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The pid holding a lock on the byte range SQLite read-locks while a
// connection has the database open in WAL mode, or 0 when none does.
pid_t shared_lock_holder(const std::filesystem::path& db) {
  // Closing any descriptor of a file drops the calling process's own POSIX locks on it, so call
  // this only while this process has no connection to `db`. F_GETLK would not report such locks
  // either.
  int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  struct flock probe {};
  // A write lock conflicts with read locks as well as write locks, so asking about one reveals a
  // reader. F_GETLK only asks and takes nothing.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0x40000000 + 2;  // SQLite's shared byte range
  probe.l_len = 510;
  EXPECT_EQ(::fcntl(fd, F_GETLK, &probe), 0);
  ::close(fd);
  // The kernel has overwritten `probe`: the type becomes F_UNLCK when nothing conflicts, otherwise
  // the fields describe a conflicting lock and its owner.
  return probe.l_type == F_UNLCK ? 0 : probe.l_pid;
}

// Another process's plain read must not take the write-ahead log for an
// abandoned one while this process writes through connections it keeps
// opening and closing, and every committed row survives kill -9.
TEST(PoolTest, AnotherProcessSeesTheLockWhileConnectionsComeAndGo) {
  test::TempDir dir;
  const auto db = DBService::database_path(dir.path());
  const auto wal = std::filesystem::path(db.string() + "-wal");
  utils::SpawnOptions writer_options;
  writer_options.argv = {ZQ_DB_WRITER, dir.path().string()};
  writer_options.stdin_mode = utils::StdioMode::pipe;
  auto writer = utils::spawn(writer_options);
  ASSERT_TRUE(writer) << writer.error().message();
  const pid_t pid = *writer->pid();
  // Sends one request, such as "20 1" for twenty rows with connection cycling, and returns the
  // reply. The reply is the running total, so two requests for 20 rows answer "20" and then "40".
  // Waiting for it ensures that the checks after it see the finished batch.
  auto commit = [&](int rows, bool cycle_connections) {
    std::string line = std::to_string(rows) + (cycle_connections ? " 1\n" : " 0\n");
    EXPECT_EQ(::write(writer->stdin_fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return read_line(writer->stdout_fd());
  };

  ASSERT_EQ(commit(20, true), "20");
  EXPECT_EQ(shared_lock_holder(db), pid);
  // The command-line shell is the other process. Had it believed itself the last user of the
  // database, closing would have checkpointed and deleted the log, which the exists() check below
  // would notice.
  auto read = utils::run_capture({.argv = {"sqlite3", db.string(), "SELECT count(*) FROM acked"}});
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->out, "20\n") << read->err;
  EXPECT_TRUE(std::filesystem::exists(wal));

  ASSERT_EQ(commit(20, false), "40") << read_line(writer->stderr_fd());
  EXPECT_EQ(shared_lock_holder(db), pid);
  // SIGKILL cannot be handled, so the writer gets no chance to checkpoint or close. The rows must
  // be recovered by the next open.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The writer must be gone before the reopen, or its locks could still be in place.
  EXPECT_EQ(writer->wait().signal, SIGKILL);

  auto after = Connection::open(db);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(*fetch_one<std::int64_t>(**after, "SELECT count(*) FROM acked"), 40);
}

TEST(PoolTest, AcquireWaitsForAReleaseAndTimesOutWhenNoneComes) {
  test::TempDir dir;
  PoolOptions o = DBService::base_connect_options(dir.path());
  o.max_connections = 2;
  // Short enough to keep the failing acquire quick, yet well above the 50 ms after which the
  // releaser thread returns its connection.
  o.acquire_timeout = 300ms;
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);

  auto timed_out = pool->acquire();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), DbErrorKind::PoolTimedOut);

  // Moving out of `a` leaves it without a connection, so its own destructor returns nothing. The
  // lambda is mutable because `gone` moves from the capture; the release happens when `gone` is
  // destroyed.
  std::thread releaser([moved = std::move(*a)]() mutable {
    std::this_thread::sleep_for(50ms);
    PooledConnection gone = std::move(moved);
  });
  auto c = pool->acquire();
  releaser.join();
  EXPECT_TRUE(c) << c.error().message();
  // Still 2: the waiter got the returned connection and no third was opened.
  EXPECT_EQ(pool->size(), 2u);
}

TEST(PoolTest, IdleAndOldConnectionsAreReplaced) {
  test::TempDir dir;
  // A plain int will do here, since the hook runs on the thread that calls acquire() and this test
  // has only one.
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
  // Sleeps past the 50 ms idle limit, so the next acquire drops the connection and opens another
  // in its place. The size therefore stays 1 while `opened` rises to 2.
  std::this_thread::sleep_for(80ms);
  { auto later = pool->acquire(); }
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(PoolTest, ClosingIdleConnectionsKeepsTheNextOneAndLeavesLentOnesAlone) {
  test::TempDir dir;
  int opened = 0;
  PoolOptions o = DBService::base_connect_options(dir.path());
  o.max_connections = 4;
  o.hook = [&](Connection&) -> std::expected<void, DbError> {
    ++opened;
    return {};
  };
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  // Takes the connection that Pool::open() made; `a` and `b` below then have to open two more,
  // which gives the 3 expected.
  auto lent = pool->acquire();
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(lent && a && b);
  }
  ASSERT_EQ(pool->size(), 3u);
  ASSERT_EQ(opened, 3);

  // Two are idle and one is lent, so one is closed and `total` goes from 3 to 2.
  pool->close_idle_but_one();
  EXPECT_EQ(pool->size(), 2u);
  EXPECT_EQ(pool->idle(), 1u);
  EXPECT_EQ(*fetch_one<std::int64_t>(**lent, "SELECT 1"), 1);  // still usable
  { auto again = pool->acquire(); }
  EXPECT_EQ(opened, 3);  // the kept one is reused
  {
    // Room again for as many as the limit allows.
    auto a = pool->acquire(), b = pool->acquire(), c = pool->acquire();
    // The kept connection serves one of these and two are newly opened; with the lent one that
    // reaches the limit of 4.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool->size(), 4u);
  }
  pool->close_idle_but_one();
  // The first call closes two of three idle connections, 4 - 2 = 2. This repeat finds a single
  // idle one and must change nothing.
  pool->close_idle_but_one();
  EXPECT_EQ(pool->size(), 2u);  // the lent one and the kept one
}

// The hook's error has to travel unchanged from the first acquire through the opening of the pool
// to the caller.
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
  // With a single connection, the queries after the block must use the very one that was returned
  // with its transaction open.
  o.max_connections = 1;
  auto pool = Pool::open(o);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(execute(*pool, "CREATE TABLE a (x)"));
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO a VALUES (1)"));
  }
  // Without the rollback on return, this would run inside the leftover transaction and count 1.
  EXPECT_EQ(*fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM a"), 0);
  EXPECT_TRUE(execute(*pool, "INSERT INTO a VALUES (2)"));
}

// SQLite creates a missing database file but not a missing directory, and the pool's eager first
// connection brings that error out of open() itself.
TEST(PoolTest, OpenFailsWhenTheDataDirectoryIsMissing) {
  test::TempDir dir;
  auto pool = Pool::open(DBService::base_connect_options(dir / "missing"));
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().kind(), DbErrorKind::Database);
}

}  // namespace
}  // namespace zq::db
