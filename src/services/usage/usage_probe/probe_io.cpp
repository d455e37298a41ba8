#include "services/usage/usage_probe/probe_io.h"

#include <fmt/format.h>

#include "utils/net/http_client.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::usage_probe {

namespace {

constexpr std::chrono::milliseconds kProbeHttpLimit{5000};
constexpr std::size_t kProbeQuotedChars = 200;

// The first `n` characters of valid UTF-8 text.
std::string probe_first_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::expected<std::string, std::string> probe_get(const std::string& url,
                                                  std::vector<std::pair<std::string, std::string>> headers) {
  utils::http::Request req;
  req.url = url;
  req.headers = std::move(headers);
  req.timeout = kProbeHttpLimit;
  auto answer = utils::http::Client().send(req);
  if (!answer) {
    using Kind = utils::http::Failure::Kind;
    switch (answer.error().kind) {
      case Kind::build:
        return std::unexpected("HTTP client error: " + answer.error().text());
      case Kind::body:
        return std::unexpected("Failed to parse response: " + answer.error().text());
      case Kind::send:
      case Kind::timeout:
        break;
    }
    return std::unexpected("HTTP request failed: " + answer.error().text());
  }
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("API returned status {}", answer->status));
  return std::move(answer->body);
}

ProbeCommand probe_run(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  utils::SpawnOptions options;
  options.argv = std::move(argv);
  ProbeCommand run;
  auto done = utils::run_capture(options, {}, limit);
  if (!done) {
    run.start_error = done.error().message();
    return run;
  }
  if (done->timed_out) {
    run.outcome = ProbeCommand::Outcome::timed_out;
    return run;
  }
  run.outcome = ProbeCommand::Outcome::ran;
  run.exit_code = done->status.code.value_or(-1);
  run.out = utils::utf8_lossy(done->out);
  run.err_head = probe_first_chars(utils::utf8_lossy(done->err), kProbeQuotedChars);
  return run;
}

}  // namespace zq::services::usage_probe
