// A Droid run that ends with a failure code and nothing on its standard
// output (a follow-up offline or signed out does so) would leave an empty
// conversation: its output is passed on through a pipe of our own, and when
// it ended empty and the process exited with a code other than 0, one error
// record naming the code and Droid's own log file is written after it. Used
// by the Droid executor only; the copying task owns both pipe ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

#include "executors/executor_error.h"
#include "executors/spawned_child.h"

namespace zq::executors::agents::droid {

// The error record's text for an exit with `code` (a Droid stream record).
std::string silent_exit_record(int code);

// `spawned` with its standard output copied through; a failure to set the
// copy up leaves the child's group stopped and is the error.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> report_silent_exit(
    std::expected<SpawnedChild, ExecutorError> spawned);

}  // namespace zq::executors::agents::droid
