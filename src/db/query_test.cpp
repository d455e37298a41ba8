/*
 * Exercises the query functions on a real database file, from binding values through stepping to
 * typed reads. Most tests share a fixture that opens a fresh connection with an `items` table, for
 * whole records, and an untyped table `t`, for single values. They also cover error texts,
 * statement reuse, transactions, and how a connection treats its path and file mode.
 */
#include "db/query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/pool.h"
#include "db/sql_time.h"
#include "db/transaction.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using utils::Timestamp;
using utils::Uuid;

enum class Colour { red, dark_blue };
// The description supplies the enumerator names, which are what the `colour` column stores and
// what a read must match exactly.
BOOST_DESCRIBE_ENUM(Colour, red, dark_blue)

struct Item {
  Uuid id;
  std::string name;
  std::optional<std::string> note;
  bool flag;
  Colour colour;
  Timestamp at;

  // Columns are read by position, so a SELECT for Item must list them in this order whatever the
  // table's own order is.
  static Item from_row(Row& r) {
    return {r.get<Uuid>(0), r.get<std::string>(1), r.get<std::optional<std::string>>(2), r.get<bool>(3),
            r.get<Colour>(4), r.get<Timestamp>(5)};
  }
};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = std::move(*Connection::open(dir_ / "q.sqlite"));
    ASSERT_TRUE(conn_->execute_script(
        "CREATE TABLE items (id BLOB PRIMARY KEY, name TEXT NOT NULL, note TEXT, flag INTEGER, colour TEXT, at TEXT);"
        "CREATE TABLE t (v)"));
  }

  // Declared before `conn_` so that it is destroyed after it: the connection closes before its
  // directory goes away.
  test::TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(QueryTest, RecordRoundTripsThroughBindingAndTypedReads) {
  // 1767225600 seconds is 2026-01-01 00:00:00 UTC; the extra 120 ms show that fractions survive
  // storage.
  const Item in{Uuid::new_v4(), "x", std::nullopt, true, Colour::dark_blue,
                Timestamp(std::chrono::seconds(1767225600) + std::chrono::milliseconds(120))};
  ASSERT_EQ(execute(*conn_, "INSERT INTO items VALUES (?, ?, ?, ?, ?, ?)", in.id, in.name, in.note, in.flag,
                    in.colour, in.at),
            1);
  // Reads the stored form without going through Item, since a matching mistake in binding and
  // reading would cancel out in the round trip. The UUID is a 16-byte blob, the enum its name, and
  // the time is text with an offset.
  auto stored = fetch_one<std::tuple<int, std::string, std::string>>(
      *conn_, "SELECT length(id), colour, at FROM items");
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(*stored, std::make_tuple(16, std::string("dark_blue"), std::string("2026-01-01T00:00:00.120+00:00")));

  auto out = fetch_one<Item>(*conn_, "SELECT id, name, note, flag, colour, at FROM items WHERE id = ?", in.id);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->id, in.id);
  EXPECT_EQ(out->note, std::nullopt);
  EXPECT_TRUE(out->flag);
  EXPECT_EQ(out->colour, Colour::dark_blue);
  EXPECT_EQ(out->at, in.at);
}

TEST_F(QueryTest, ReadsTheDatabaseClockForm) {
  auto now = fetch_one<std::string>(*conn_, "SELECT " ZQ_SQL_NOW_MS);
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size(), 23u) << *now;  // YYYY-MM-DD HH:MM:SS.SSS
  // In the 23-character form the date fills positions 0 to 9, so the space is at 10; the time
  // fills 11 to 18, so the dot is at 19.
  EXPECT_EQ((*now)[10], ' ');
  EXPECT_EQ((*now)[19], '.');
  auto t = fetch_one<Timestamp>(*conn_, "SELECT " ZQ_SQL_NOW_MS);
  ASSERT_TRUE(t);
  // The database clock and the process clock are read at different moments, so the comparison
  // allows some seconds between them.
  EXPECT_LT(std::chrono::abs(*t - utils::now_utc()), std::chrono::seconds(5));
}

TEST_F(QueryTest, UndecodableColumnFailsTheQueryNamingTheColumn) {
  // In every case one column is bad and the rest are readable, so the reported error can only come
  // from that column. The alias on the bad column is the name the message must show.
  struct Case {
    const char* select;
    std::string message;
  } cases[] = {
      {"SELECT x'0102' AS id, 'n', NULL, 0, 'red', '2026-01-01 00:00:00'",
       "error occurred while decoding column \"id\": expected a 16-byte UUID, got 2 bytes"},
      {"SELECT randomblob(16), 'n', NULL, 0, 'Red' AS colour, '2026-01-01 00:00:00'",
       "error occurred while decoding column \"colour\": invalid value \"Red\" for enum Colour"},
      {"SELECT randomblob(16), NULL AS name, NULL, 0, 'red', '2026-01-01 00:00:00'",
       "error occurred while decoding column \"name\": unexpected null"},
      {"SELECT randomblob(16), 'n', NULL, 0, 'red', 'yesterday' AS at",
       "error occurred while decoding column \"at\": invalid timestamp \"yesterday\""},
      {"SELECT randomblob(16), 'n', NULL, 'yes' AS flag, 'red', '2026-01-01 00:00:00'",
       "error occurred while decoding column \"flag\": mismatched types; expected INTEGER, got TEXT"},
  };
  for (const auto& c : cases) {
    auto rows = fetch_all<Item>(*conn_, c.select);
    ASSERT_FALSE(rows) << c.select;
    EXPECT_EQ(rows.error().kind(), DbErrorKind::ColumnDecode);
    EXPECT_EQ(rows.error().message(), c.message);
  }
}

// The same empty result is a success holding no value for fetch_optional, but an error for
// fetch_one.
TEST_F(QueryTest, OptionalAndOneDistinguishMissingRows) {
  auto none = fetch_optional<std::int64_t>(*conn_, "SELECT v FROM t");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto one = fetch_one<std::int64_t>(*conn_, "SELECT v FROM t");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind(), DbErrorKind::RowNotFound);
}

TEST_F(QueryTest, ValuesAreBoundNeverSpliced) {
  // If spliced into the statement, this text would close the literal and drop the table. Bound, it
  // comes back unchanged as the only row.
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(execute(*conn_, "INSERT INTO t (v) VALUES (?)", hostile));
  auto back = fetch_all<std::string>(*conn_, "SELECT v FROM t");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<std::string>{hostile});
}

TEST_F(QueryTest, RefusesTextWithSeveralStatementsAndReportsBadPlaceholders) {
  auto two = execute(*conn_, "INSERT INTO t VALUES (1); DELETE FROM t");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "statement text holds more than one statement");
  // Two values for one placeholder: the surplus bind must fail the call before the insert runs.
  auto extra = execute(*conn_, "INSERT INTO t VALUES (?)", 1, 2);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().kind(), DbErrorKind::Database);
  // Shows that neither refused call had an effect, not even the valid first statement of the pair.
  EXPECT_TRUE(fetch_all<std::int64_t>(*conn_, "SELECT v FROM t")->empty());
}

TEST_F(QueryTest, CachedStatementServesANestedQueryOfTheSameText) {
  ASSERT_TRUE(execute(*conn_, "INSERT INTO t VALUES (1), (2)"));
  auto outer = conn_->prepare("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(outer);
  // Leaves the outer statement standing on its first row, with the second still to come.
  ASSERT_TRUE(*outer->step());
  // Same text while the first is mid-result: must not reset it.
  auto inner = fetch_all<std::int64_t>(*conn_, "SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->size(), 2u);
  // The outer statement must still be on row 1 and then step to 2. Had the inner query shared and
  // finished it, its position would be lost.
  Row row(*outer);
  EXPECT_EQ(row.get<std::int64_t>(0), 1);
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(Row(*outer).get<std::int64_t>(0), 2);
}

TEST_F(QueryTest, TransactionCommitsOrRollsBack) {
  {
    // The inner block matters: the rollback comes from the destructor of `tx`, which must run
    // before the count below.
    auto tx = Transaction::begin(*conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(*tx, "INSERT INTO t VALUES (1)"));
    // dropped without commit
  }
  EXPECT_EQ(*fetch_one<std::int64_t>(*conn_, "SELECT count(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(*conn_);
    ASSERT_TRUE(execute(*tx, "INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(*fetch_one<std::int64_t>(*conn_, "SELECT count(*) FROM t"), 1);
  // After a commit the connection must be out of its transaction, the same state the pool tests
  // for when a connection is returned.
  EXPECT_TRUE(conn_->in_autocommit());
}

TEST(ConnectionTest, OpensThePathLiterallyAndCreatesItPrivate) {
  test::TempDir dir;
  // Characters that mean something in a URI. Parsed as one, the name would end at the question
  // mark, leaving a file called "odd" and a read-only mode; the write and the last check rule that
  // out.
  const auto path = dir / "odd?mode=ro#x.sqlite";
  auto conn = Connection::open(path);
  ASSERT_TRUE(conn) << conn.error().message();
  ASSERT_TRUE((*conn)->execute_script("CREATE TABLE a (x); INSERT INTO a VALUES (1)"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "odd"));
}

}  // namespace
}  // namespace zq::db
