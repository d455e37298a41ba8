// A real program dies of each fatal signal with crash reporting on; its next
// start sends the crash to a loopback stand-in of the envelope endpoint.
#include "utils/diagnostics/fatal_signals.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::utils::fatal_signals {
namespace {

using Json = nlohmann::json;

// The sanitizers would take these signals for themselves.
constexpr const char* kCrashChildSanitizers =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1:"
    "detect_leaks=0";

ExitStatus run_crash_child(const std::string& how, const std::string& dsn, const std::filesystem::path& dir) {
  SpawnOptions options;
  options.argv = {ZQ_CRASH_CHILD, how, dsn, dir.string()};
  options.env_set = {{"ASAN_OPTIONS", kCrashChildSanitizers}};
  options.stderr_mode = StdioMode::null;
  options.stdout_mode = StdioMode::null;
  auto child = spawn(options);
  EXPECT_TRUE(child);
  return child ? child->wait() : ExitStatus{};
}

std::size_t crash_files(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    n += entry.path().extension() == ".crash" ? 1 : 0;
  return n;
}

Json event_of(const std::string& envelope) {
  const auto first = envelope.find('\n');
  const auto second = envelope.find('\n', first + 1);
  return Json::parse(envelope.substr(second + 1));
}

TEST(FatalSignals, EachLeavesACrashThatTheNextStartSends) {
  test::FakeHttpServer service([](const test::FakeRequest&) { return test::FakeResponse{200, R"({"id":"x"})"}; });
  const std::string dsn = "http://key@127.0.0.1:" + std::to_string(service.port()) + "/7";
  for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
           {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE}, {"SIGILL", SIGILL}}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const auto crashes = dir.path() / "crashes";
    const auto died = run_crash_child(name, dsn, crashes);
    EXPECT_EQ(died.signal, number) << "the process still dies of its signal";
    ASSERT_EQ(crash_files(crashes), 1u);
    const auto before = service.requests().size();

    EXPECT_TRUE(run_crash_child("start", dsn, crashes).success());
    EXPECT_EQ(crash_files(crashes), 0u);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/api/7/envelope/");
    const Json event = event_of(requests.back().body);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["tags"], Json({{"source", "backend"}}));
    const Json& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], name);
    EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], number);
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    // Oldest call first: the crashing function stands below main, symbolized.
    std::vector<std::string> functions;
    for (const auto& frame : exception["stacktrace"]["frames"])
      if (frame.contains("function")) functions.push_back(frame["function"]);
    const auto named = [&](std::string_view what) {
      for (std::size_t i = 0; i < functions.size(); ++i)
        if (functions[i].find(what) != std::string::npos) return static_cast<long>(i);
      return -1L;
    };
    EXPECT_GE(named("crash_child_fault"), 0) << exception["stacktrace"].dump();
    EXPECT_LT(named("main"), named("crash_child_fault"));
    Json messages = Json::array();
    for (const auto& crumb : event["breadcrumbs"]["values"]) messages.push_back(crumb["message"]);
    EXPECT_EQ(messages, Json({"first step", "second step"}));
    EXPECT_EQ(event["breadcrumbs"]["values"][1]["level"], "warning");
    bool program_listed = false;
    for (const auto& image : event["debug_meta"]["images"])
      program_listed = program_listed || (image["code_file"] == ZQ_CRASH_CHILD && image.contains("debug_id"));
    EXPECT_TRUE(program_listed) << event["debug_meta"].dump();
  }
}

TEST(FatalSignals, UnreadableCrashFilesAreRemoved) {
  test::TempDir dir;
  const auto file = dir.path() / "crash-1-2.crash";
  std::ofstream(file) << "zelqo-crash 1\nsignal 11\nframe 0xzz\nend\n";
  std::ofstream(dir.path() / "crash-1-3.part") << "zelqo-crash 1\n";
  EXPECT_TRUE(read_crashes(dir.path()).empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace zq::utils::fatal_signals
