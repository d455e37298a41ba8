// A started child's standard output as a run's log, for tests that forward a
// real agent's output into a MsgStore (MsgStore::spawn_forwarder): stdout
// chunks as they are read on the blocking pool, then Finished at the end of
// the stream. Read by one task.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "utils/async/log_msg.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"

namespace zq::test {

std::unique_ptr<utils::Stream<std::expected<utils::LogMsg, utils::IoError>>> child_stdout_log(int fd);

// A store fed with the child's standard output to its end, with the tasks
// `normalize` starts on the store and the executor run to their end too.
std::shared_ptr<utils::MsgStore> normalized_stdout(
    int fd, const std::function<void(const std::shared_ptr<utils::MsgStore>&, const utils::Executor&)>& normalize);

}  // namespace zq::test
