// A writer process for the database locking tests: opens the pool on the data
// directory given as its argument and, for each line "ROWS CYCLE" read from
// standard input, commits ROWS rows through one connection kept for its whole
// life, letting the pool open and close another connection before each row
// when CYCLE is 1; then prints how many rows it has committed. Stops at the
// first error.
#include "db/db_service.h"
#include "db/query.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

int failed(const zq::db::DbError& error) {
  std::fprintf(stderr, "%s\n", error.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zq::db;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
    return 2;
  }
  PoolOptions options = DBService::base_connect_options(argv[1]);
  options.max_lifetime = std::chrono::milliseconds(0);  // every later acquire opens a new connection
  auto pool = Pool::open(options);
  if (!pool) return failed(pool.error());
  auto held = pool->acquire();
  if (!held) return failed(held.error());
  if (auto made = execute(*held, "CREATE TABLE IF NOT EXISTS acked (n INTEGER NOT NULL)"); !made)
    return failed(made.error());
  std::int64_t committed = 0;
  for (long count = 0, cycle = 0; std::cin >> count >> cycle;) {
    for (long i = 0; i < count; ++i) {
      if (cycle == 1) {
        auto counted = fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM acked");
        if (!counted) return failed(counted.error());
      }
      auto done = execute(*held, "INSERT INTO acked (n) VALUES (?)", committed + 1);
      if (!done) return failed(done.error());
      ++committed;
    }
    std::cout << committed << std::endl;
  }
  return 0;
}
