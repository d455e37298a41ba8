/*
 * Lists the server's daily log files and sends them for download, either one file as it stands or
 * a date range joined into one text. The list and the range both rest on the same directory scan,
 * which picks files by name and type. A request for a single date skips the scan: the file name is
 * built from the checked date and the file is examined when opened. The folder is looked up on
 * each request and nothing is cached.
 */
#include "server/routes/server_logs.h"

#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "utils/fs/fd_io.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace zq::server::routes::server_logs {

namespace fs = std::filesystem;
using boost::asio::awaitable;

struct ServerLogFileInfo {
  std::string filename;
  std::string date;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_at_secs = 0;
};
BOOST_DESCRIBE_STRUCT(ServerLogFileInfo, (), (filename, date, size_bytes, modified_at_secs))

struct DownloadLogsQuery {
  std::optional<std::string> date;
  std::optional<std::string> from_date;
  std::optional<std::string> to_date;
};
BOOST_DESCRIBE_STRUCT(DownloadLogsQuery, (), (date, from_date, to_date))

namespace {

// File names are this prefix plus the date; the scan's pattern spells the same prefix out, so the
// two must change together.
constexpr std::string_view kPrefix = "server.log.";
constexpr std::string_view kInvalidDate = "Invalid date format, expected YYYY-MM-DD";

// A daily log file as the collection found it.
struct DailyLog {
  std::string name;
  std::string date;
  std::uint64_t size = 0;
  std::uint64_t modified_secs = 0;
};

// Follows the process's working directory. When that cannot be read, the relative path "./logs" is
// used instead.
fs::path logs_dir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return (ec ? fs::path(".") : cwd) / "logs";
}

// Follows links and treats any failure as absent, so a dangling link or an unreadable parent
// folder also counts as missing.
bool present(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// \d under UCP: a decimal digit of any script.
bool is_valid_date(std::string_view text) {
  // Checks the shape, not the calendar: "2024-13-45" passes and then simply matches no file. Since
  // no slash can pass, a file name built from the date stays inside the folder.
  return utils::Regex::compile_builtin(R"(\A\d{4}-\d{2}-\d{2}\z)").is_match(text);
}

std::uint64_t modified_secs(const struct stat& st) {
  // A time before 1970 is negative and would turn into a huge number when cast, so it becomes 0.
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

// The regular files directly in `dir` whose whole name is a daily log's.
std::expected<std::vector<DailyLog>, std::error_code> collect_daily_logs(const fs::path& dir) {
  // The anchors demand the whole name: "server.log.2024-05-01" matches, "server.log.2024-05-01.gz"
  // does not. Group 1 is the date.
  const auto pattern = utils::Regex::compile_builtin(R"(\Aserver\.log\.(\d{4}-\d{2}-\d{2})\z)");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec);
  std::vector<DailyLog> out;
  // An increment that fails sets `ec` and leaves the iterator at the end, so the loop stops and
  // the error is looked at afterwards.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = utils::utf8_lossy(it->path().filename().string());
    auto m = pattern.find(name);
    if (!m) continue;
    struct stat st {};
    // lstat sees a link as a link, so the type check below drops it. A failure here gives up the
    // whole scan instead of leaving a file out silently.
    if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected(utils::last_error());
    if (!S_ISREG(st.st_mode)) continue;
    out.push_back({name, std::string(*m->group(1)), static_cast<std::uint64_t>(st.st_size), modified_secs(st)});
  }
  if (ec) return std::unexpected(ec);
  return out;
}

// A missing folder is an empty list here, while the download refuses it.
awaitable<http::Response> list_log_files(const AppState&, http::Request&) {
  const fs::path dir = logs_dir();
  if (!present(dir)) co_return ok(std::vector<ServerLogFileInfo>{});
  auto op = blocking([&] { return collect_daily_logs(dir); });
  auto logs = co_await std::move(op);
  if (!logs) co_return ApiError::io(logs.error()).into_response();
  std::vector<ServerLogFileInfo> out;
  for (auto& l : *logs) out.push_back({std::move(l.name), std::move(l.date), l.size, l.modified_secs});
  // Dates in YYYY-MM-DD form sort as text, so descending order puts the newest log first.
  std::ranges::stable_sort(out, std::greater<>{}, &ServerLogFileInfo::date);
  co_return ok(std::move(out));
}

// Takes the length from the caller because the body may be an open file or a string.
http::Response attachment(http::Response r, std::string_view name, std::uint64_t length) {
  r.headers.set("Content-Type", "text/plain; charset=utf-8");
  r.headers.set("Content-Length", std::to_string(length));
  r.headers.set("Content-Disposition", fmt::format("attachment; filename=\"{}\"", name));
  return r;
}

// Only a daily log file is served: a regular file directly in the folder,
// opened without following a link, so that neither a directory nor a link
// of that name (to anywhere) is sent.
http::Response single_file(const fs::path& dir, const std::string& name) {
  const std::string missing = "Log file not found: " + name;
  const fs::path path = dir / name;
  if (!present(path)) return ApiError::bad_request(missing).into_response();
  // O_NONBLOCK keeps the open from hanging on a named pipe. O_NOFOLLOW makes a link fail with
  // ELOOP, which is reported as a missing file, as is one deleted since the check above.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && (errno == ELOOP || errno == ENOENT)) return ApiError::bad_request(missing).into_response();
  if (fd < 0) return ApiError::io(utils::last_error()).into_response();
  struct stat st {};
  // Asks the open descriptor rather than the path, so the type and size belong to the very file
  // that is sent.
  if (::fstat(fd, &st) != 0) {
    // The error is saved before close, which may overwrite errno.
    auto err = utils::last_error();
    ::close(fd);
    return ApiError::io(err).into_response();
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return ApiError::bad_request(missing).into_response();
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  http::Response r;
  // The descriptor goes to the body here, so unlike the refusals above this path does not close
  // it. The size is fixed now, and the same number goes into Content-Length.
  r.body = http::FileBody::from_open_file(fd, size);
  return attachment(std::move(r), name, size);
}

std::string banner(std::string_view name) {
  const std::string rule(60, '=');
  return fmt::format("\n\n{}\n=== {} ===\n{}\n\n", rule, name, rule);
}

// "server.log.2024-05-01" and "server.log.2024-05-03" give
// "server-logs-2024-05-01-to-2024-05-03.log".
std::string joined_name(std::string_view first, std::string_view last) {
  if (!first.starts_with(kPrefix) || !last.starts_with(kPrefix)) return "server-logs.log";
  return fmt::format("server-logs-{}-to-{}.log", first.substr(kPrefix.size()), last.substr(kPrefix.size()));
}

awaitable<http::Response> download_logs(const AppState&, http::Request& req) {
  auto q = http::query<DownloadLogsQuery>(req);
  if (!q) co_return std::move(q.error());
  const fs::path dir = logs_dir();
  if (!present(dir)) co_return ApiError::bad_request("Logs directory not found").into_response();

  std::vector<std::string> names;
  // A given `date` wins; from_date and to_date are then neither used nor checked.
  if (q->date) {
    if (!is_valid_date(*q->date)) co_return ApiError::bad_request(std::string(kInvalidDate)).into_response();
    names.push_back(std::string(kPrefix) + *q->date);
  } else {
    if (!q->from_date && !q->to_date)
      co_return ApiError::bad_request("Specify 'date' or 'from_date'/'to_date' query parameters").into_response();
    if ((q->from_date && !is_valid_date(*q->from_date)) || (q->to_date && !is_valid_date(*q->to_date)))
      co_return ApiError::bad_request(std::string(kInvalidDate)).into_response();
    // An open end gets a bound that sorts before or after ordinary dates as text. Both ends are
    // inclusive, and a range with its ends swapped matches nothing.
    const std::string from = q->from_date.value_or("0000-00-00");
    const std::string to = q->to_date.value_or("9999-99-99");
    auto op = blocking([&] { return collect_daily_logs(dir); });
    auto logs = co_await std::move(op);
    if (!logs) co_return ApiError::io(logs.error()).into_response();
    for (auto& l : *logs)
      if (from <= l.date && l.date <= to) names.push_back(std::move(l.name));
    // The scan returns files in no particular order. The names differ only in their date, so
    // sorting them puts the oldest first, and the first and last then name the download.
    std::ranges::sort(names);
  }
  if (names.empty())
    co_return ApiError::bad_request("No log files found for the specified date range").into_response();
  // A range that matches one file ends here too, so it is sent under its own name without a
  // banner.
  if (names.size() == 1) co_return single_file(dir, names.front());

  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path path = dir / names[i];
    if (!present(path)) continue;  // gone since it was listed
    // The banner goes between files, so the first name in the list gets none.
    if (i > 0) text += banner(names[i]);
    // The lambda borrows `path`, which lives until the read has been awaited in this round of the
    // loop.
    auto op = blocking([&] { return utils::read_file(path); });
    auto content = co_await std::move(op);
    if (!content) co_return ApiError::io(content.error()).into_response();
    text += *content;
  }
  // Taken before the call, because the text is moved away among the arguments and their order of
  // evaluation is not fixed.
  const auto length = text.size();
  co_return attachment(http::Response::text(200, std::move(text)), joined_name(names.front(), names.back()), length);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/server-logs", bind<list_log_files>(state)).get("/server-logs/download", bind<download_logs>(state));
  return r;
}

}  // namespace zq::server::routes::server_logs
