// The process's crash-report (Sentry protocol) client: started once per
// process by `init_once`, it sends error events, including an uncaught
// exception that ends the process and, at the next start, a fatal signal
// that did (utils/diagnostics/fatal_signals.h), as envelopes over HTTP. Events carry
// stack traces, the breadcrumbs (utils/diagnostics/breadcrumbs.h) and the module list. An empty DSN
// (the default build setting) turns sending off. All functions are
// thread-safe; tags are kept per thread like a scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zq::utils::sentry {

enum class ReportSource { Backend, Mcp, Remote, Desktop };

// "backend", "mcp", "remote", "desktop": the value of the tag "source".
std::string_view source_text(ReportSource source);

struct Options {
  std::string dsn;  // empty: nothing is sent
  std::string release;
  std::string environment = "production";
  // Where fatal signals leave their reports for the next start to send;
  // none: fatal signals are not caught.
  std::optional<std::filesystem::path> crash_dir;
};

// The DSN compiled into the build, release "utils@<version>", "production",
// crash reports under the data directory.
Options build_options();

// Starts the process's client unless it runs already (concurrent first callers
// wait for the one that starts it), then sets the tag "source" on the calling
// thread's scope. The client is never stopped. The second form is for builds
// and tests that bring their own options; they only count on the first call.
// With a usable DSN and a crash directory, fatal signals are caught from
// then on, and the crashes earlier runs of the component left are sent on a
// thread of their own.
void init_once(ReportSource component);
void init_once(ReportSource component, const Options& options);

// A tag of the calling thread's scope. Threads inherit the tags the starting
// thread had when they first touch their scope.
std::optional<std::string> scope_tag(std::string_view key);

// What std::terminate is ending the process for: the exception being handled
// ("uncaught exception: <what>") or the lack of one.
std::string current_exception_text();

// Sends an error-level event with the calling thread's tags, its stack
// trace, the breadcrumbs and the loaded modules, and waits for the
// answer (a few seconds at most). Returns the event id, or nothing when the
// client is not started, has no usable DSN or the event was not accepted.
std::optional<std::string> capture_message(std::string_view message);

}  // namespace zq::utils::sentry
