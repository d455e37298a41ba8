// Whether git is installed, and its version. Stateless; safe from any task.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

namespace zq::services::setup::git {

// Never fails: a missing program, one that cannot start or fails is NOT_FOUND.
boost::asio::awaitable<GitStatus> check(ExecutableLookup find);

// The status from "git --version"'s trimmed output.
GitStatus status_from_output(std::string_view output);

}  // namespace zq::services::setup::git
