#include "services/app/setup/program.h"

#include "utils/async/runtime.h"
#include "utils/text/text.h"

#include <fmt/format.h>

#include <functional>

namespace zq::services::setup {

using boost::asio::awaitable;

awaitable<std::expected<utils::CommandOutput, std::string>> run_program(std::vector<std::string> argv,
                                                                        std::chrono::milliseconds limit) {
  using Result = std::expected<utils::CommandOutput, std::string>;
  std::function<Result()> work = [&]() -> Result {
    utils::SpawnOptions options;
    options.argv = argv;
    auto out = utils::run_capture(options, {}, limit);
    if (!out) return std::unexpected(out.error().message());
    if (out->timed_out)
      return std::unexpected(fmt::format("timed out after {} s",
                                         std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    return std::move(*out);
  };
  auto op = utils::run_blocking(std::move(work));
  co_return co_await std::move(op);
}

awaitable<std::optional<ProgramAnswer>> query_program(ExecutableLookup find, std::string name,
                                                      std::vector<std::string> args) {
  auto lookup = find(std::move(name));
  auto path = co_await std::move(lookup);
  if (!path) co_return std::nullopt;
  args.insert(args.begin(), path->string());
  auto op = run_program(std::move(args), kQueryLimit);
  auto ran = co_await std::move(op);
  if (!ran || !ran->status.success()) co_return std::nullopt;
  co_return ProgramAnswer{std::move(*path), std::string(utils::trim_whitespace(utils::utf8_lossy(ran->out)))};
}

}  // namespace zq::services::setup
