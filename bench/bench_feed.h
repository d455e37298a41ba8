// A data directory opened as the deployment opens it, for the benchmarks of
// the change feed and its streams: the hook-free pool the feed re-reads
// through, and the main pool with the change hooks or with a hook that does
// nothing. Removed when the benchmark ends. One per benchmark.
#pragma once

#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "db/db_service.h"
#include "services/events/event_service.h"
#include "utils/runtime.h"

namespace zq::bench {

template <class T>
T check(std::expected<T, db::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-feed-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

struct Feed {
  TempDir dir;
  db::StartupGuards guards;
  db::DbConfig config;
  std::shared_ptr<utils::MsgStore> store = utils::MsgStore::create();
  std::optional<db::DBService> plain;
  std::optional<db::DBService> main;

  Feed(const utils::Executor& ex, bool hooked) {
    config.data_dir = dir.path;
    config.guards = &guards;
    std::call_once(guards.backup_check, [] {});
    plain = check(db::DBService::connect(config));
    db::ConnectionHook hook;
    if (hooked)
      hook = services::events::EventService::create_hook(ex, store, std::make_shared<services::events::EntryCounter>(0),
                                                         *plain);
    else
      hook = [](db::Connection&) -> std::expected<void, db::DbError> { return {}; };
    main = check(db::DBService::connect_with_hook(config, std::move(hook)));
  }
};

}  // namespace zq::bench
