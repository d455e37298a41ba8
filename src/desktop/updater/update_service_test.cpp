/*
 * Runs the update service against a loopback HTTPS server and a fake window shell, then compares
 * return values, events, log lines and what the installed program prints. The fixture owns the
 * routes, the signing key, the archive and the program tree. A test sets its manifest and download
 * routes first, then builds a service from the fixture's settings and calls it. The server answers
 * while the test waits inside that call, so routes and the hold on a request are shared between
 * threads under one mutex.
 */
#include "desktop/updater/update_service.h"

#include "desktop/shell/fake_window_shell.h"
#include "desktop/updater/release.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/signed_release.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <random>
#include <fstream>
#include <map>
#include <mutex>

namespace zq::desktop::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = test::ArchiveEntry::Kind;

// Bytes gzip cannot shrink.
std::string noise(std::size_t size) {
  // The fixed seed gives the same bytes in each run, and so the same archive to measure a ceiling
  // against.
  std::mt19937 gen(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// What a program prints.
std::string run_program(const fs::path& program) {
  // Stays empty if the pipe cannot be opened, so a comparison with a version line fails instead of
  // the test breaking off.
  std::string out;
  if (FILE* pipe = ::popen(program.c_str(), "r")) {
    char buf[256];
    while (auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// A release server over loopback HTTPS (the code host's probe answers, the
// object store's does not, so the code host's manifest is tried first), the
// installed program tree of version 1.0.0 and the service under test.
struct UpdateFixture : ::testing::Test {
  test::TestCertificates certs = test::make_test_certificates();
  test::MinisignKey key;
  test::TempDir root;
  fs::path tree = root / "zelqo";
  std::string archive = test::make_tar_gz({{"bin/zelqo-desktop", "#!/bin/sh\necho zelqo 1.2.0\n", Kind::file, 0755},
                                           {"Resources/frontend/index.html", "new page"}});
  std::mutex mu;
  std::map<std::string, test::FakeResponse> routes;  // guarded by mu
  // Requests for this target get no answer until it is cleared; guarded by mu.
  std::string held_target;
  // Counts the requests that have reached the hold, so a test can wait until the service is really
  // waiting for an answer.
  int held_requests = 0;
  std::condition_variable held_changed;
  // Declared after the mutex, the routes and the hold, which its handler uses: members are
  // destroyed in reverse order, so the server goes before them.
  test::FakeHttpServer server{[this](const test::FakeRequest& r) { return answer(r); }, certs.server};
  shell::FakeWindowShell shell;

  void SetUp() override {
    // As the program does: a cancelled download's connection may be written to after it closed.
    std::signal(SIGPIPE, SIG_IGN);
    // Has to work on a tree that exists already, because the install test calls SetUp again to get
    // version 1.0.0 back. Existing directories are accepted and the stream overwrites the program
    // file.
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "Resources/frontend");
    std::ofstream(tree / "bin/zelqo-desktop") << "#!/bin/sh\necho zelqo 1.0.0\n";
    fs::permissions(tree / "bin/zelqo-desktop", fs::perms::owner_all);
    // The route keeps a copy of the archive as it is now. A test that builds another archive has
    // to set this route again.
    route("/download/zelqo.tar.gz", test::FakeResponse{200, archive, "application/gzip"});
  }

  test::FakeResponse answer(const test::FakeRequest& r) {
    // HEAD requests are the reachability probes. They are answered before the hold is looked at,
    // so holding a manifest delays the check itself and not the choice of source.
    if (r.method == "HEAD") return test::FakeResponse{r.target.starts_with("/oss/") ? 404 : 200};
    {
      // In a scope of its own, because the mutex is locked again below and locking it twice in one
      // thread is not allowed. The wait gives the mutex up, which lets the test clear the target
      // meanwhile.
      std::unique_lock lock(mu);
      if (r.target == held_target) {
        ++held_requests;
        held_changed.notify_all();
        held_changed.wait(lock, [&] { return held_target.empty(); });
      }
    }
    std::lock_guard lock(mu);
    auto it = routes.find(r.target);
    return it == routes.end() ? test::FakeResponse{404, "missing", "text/plain"} : it->second;
  }
  void route(const std::string& target, test::FakeResponse response) {
    std::lock_guard lock(mu);
    routes[target] = std::move(response);
  }
  // Signs the archive as it is at the time of the call unless a signature is passed, so a test
  // with its own archive must assign it first.
  void manifest(const std::string& target, json extra = json::object(), const std::string& version = "1.2.0",
                std::string signature = "") {
    // The version is served with a leading "v", while the events are expected to say "1.2.0": the
    // client has to drop it.
    json doc = {{"version", "v" + version},
                {"notes", "Faster boards"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{"linux-" + current_arch() + "-tar",
                   {{"url", server.base_url() + "/download/zelqo.tar.gz"},
                    {"signature", signature.empty() ? key.sign(archive) : signature}}}}}};
    // Merges at the top level: new keys such as force_update are added, and a key of the same name
    // replaces the one above.
    doc.update(extra);
    route(target, test::FakeResponse{200, doc.dump()});
  }

  UpdateService service() { return UpdateService(settings()); }
  UpdateSettings settings() {
    UpdateSettings s;
    s.urls = {server.base_url() + "/oss/latest.json", server.base_url() + "/gh/latest.json"};
    s.public_key = key.public_key_base64();
    s.platform_keys = platform_keys(current_arch(), "tar");
    s.current_version = "1.0.0";
    s.tree = tree;
    s.program = "bin/zelqo-desktop";
    // The server's certificate comes from the test's own authority, which the client has to be
    // told about for the connection to be accepted.
    s.http.extra_ca_pem = certs.ca_pem;
    s.locale = [] { return std::string("en_US"); };
    return s;
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : shell.emitted()) {
      EXPECT_EQ(e.label, "") << "to every window";
      // A run of progress events counts as one name, since the number of pieces in a download is
      // not fixed: progress, progress, ready becomes progress, ready. Other repeated events stay
      // in the list.
      if (names.empty() || names.back() != e.event || e.event != "update-progress") names.push_back(e.event);
    }
    return names;
  }
  json payload_of(const std::string& event) {
    for (const auto& e : shell.emitted())
      if (e.event == event) return json::parse(e.payload);
    return json();
  }
  // Runs the program rather than looking for a file, so the new version must also be executable
  // and in its final place.
  bool installed() { return run_program(tree / "bin/zelqo-desktop") == "zelqo 1.2.0\n"; }
};

TEST_F(UpdateFixture, ManualCheckFindsNothingOrFollowsTheEndpointsToARelease) {
  struct EndpointCase {
    const char* name;
    std::function<void(UpdateFixture&)> serve;
    std::expected<bool, std::string> expected;
  };
  const EndpointCase cases[] = {
      {"not newer", [](UpdateFixture& f) { f.manifest("/gh/latest.json", json::object(), "1.0.0"); }, false},
      {"no content", [](UpdateFixture& f) { f.route("/gh/latest.json", test::FakeResponse{204, ""}); }, false},
      {"not JSON ends the check",
       [](UpdateFixture& f) {
         f.route("/gh/latest.json", test::FakeResponse{200, "<html>", "text/html"});
         // A good manifest waits at the second endpoint, yet the row expects an error: a body that
         // is not JSON ends the search, unlike the error status and the invalid record in the next
         // test.
         f.manifest("/oss/latest.json");
       },
       std::unexpected("the release JSON from " + server.base_url() + "/gh/latest.json could not be parsed")},
      {"nothing anywhere", [](UpdateFixture&) {}, std::unexpected("Could not fetch a valid release JSON from the remote")},
      {"invalid record remembered",
       [](UpdateFixture& f) { f.route("/gh/latest.json", test::FakeResponse{200, R"({"notes":"x"})"}); },
       std::unexpected("the `version` field was not set on the response")},
      {"no entry for this machine",
       [](UpdateFixture& f) {
         // Release 0.1.0 is older than the installed 1.0.0, but the expected result is the
         // platform error and not false. A missing platform entry is thus reported whatever the
         // version.
         f.route("/gh/latest.json", test::FakeResponse{200, R"({"version":"0.1.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"});
       },
       std::unexpected("None of the fallback platforms `linux-" + current_arch() + "-tar`, `linux-" + current_arch() +
                       "` were found in the response `platforms` object")},
  };
  for (const auto& c : cases) {
    {
      // The lock has to end with this block, because the row's route() and manifest() calls take
      // the same mutex.
      std::lock_guard lock(mu);
      routes.erase("/gh/latest.json");
      routes.erase("/oss/latest.json");
    }
    c.serve(*this);
    test::LogCapture log;
    auto updater = service();
    EXPECT_EQ(updater.check_for_updates(shell), c.expected) << c.name;
    // True just for rows that expect the value false; an expected error compares unequal to it.
    if (c.expected == false) {
      EXPECT_EQ(log.count("Manual check: no updates available"), 1) << c.name;
    }
  }
  EXPECT_FALSE(installed());
  // One event for each of the two rows that return false. The four error rows add none, as the
  // manual check returns its errors instead of sending them.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"update-not-available", "update-not-available"}));
}

TEST_F(UpdateFixture, ManualCheckInstallsAVerifiedReleaseAndTheRestartStartsIt) {
  struct InstallCase {
    const char* name;
    std::function<void(UpdateFixture&)> serve;
  };
  const InstallCase cases[] = {
      {"error answer, then the second endpoint",
       [](UpdateFixture& f) {
         f.route("/gh/latest.json", test::FakeResponse{500, "down", "text/plain"});
         f.manifest("/oss/latest.json");
       }},
      {"invalid record, then the second endpoint",
       [](UpdateFixture& f) {
         f.route("/gh/latest.json", test::FakeResponse{200, R"({"version":"one"})"});
         f.manifest("/oss/latest.json");
       }},
      {"a forced update is installed like any other",
       [](UpdateFixture& f) { f.manifest("/gh/latest.json", {{"force_update", true}, {"min_version", "1.1.0"}}); }},
  };
  for (const auto& c : cases) {
    // The row before has left version 1.2.0 in the tree, which would make the check of the
    // program's output pass without an installation.
    SetUp();  // the old version again
    {
      std::lock_guard lock(mu);
      routes.erase("/gh/latest.json");
      routes.erase("/oss/latest.json");
    }
    shell::FakeWindowShell fresh;
    c.serve(*this);
    test::LogCapture log;
    auto updater = service();
    EXPECT_EQ(updater.check_for_updates(fresh), true) << c.name;
    EXPECT_EQ(run_program(tree / "bin/zelqo-desktop"), "zelqo 1.2.0\n") << c.name;
    const auto events = fresh.emitted();
    // The smallest complete sequence is available, one progress and ready. The assertion also
    // covers the indexing below.
    ASSERT_GE(events.size(), 3u) << c.name;
    EXPECT_EQ(events.front().event, "update-available");
    // The same text for all rows: even the forced release is announced with force_update false and
    // without min_version.
    EXPECT_EQ(events.front().payload,
              R"({"version":"1.2.0","notes":"Faster boards","current_version":"1.0.0","force_update":false})");
    EXPECT_EQ(events[1].event, "update-progress");
    EXPECT_EQ(events.back().event, "update-ready");
    // The event before update-ready is the last progress, so its count must have reached the whole
    // archive.
    EXPECT_EQ(json::parse(events[events.size() - 2].payload)["downloaded"], archive.size());
    EXPECT_EQ(log.count("Manual update triggered, downloading version 1.2.0..."), 1);
    EXPECT_EQ(log.count("Update downloaded and installed successfully"), 1);
  }
  // Uses the tree that the last row left behind, with 1.2.0 installed. The restart path is then
  // run to show that it names the new program.
  auto updater = service();
  updater.restart_to_apply_update(shell);
  ASSERT_EQ(shell.restarted(), (tree / "bin/zelqo-desktop").string());
  EXPECT_EQ(run_program(*shell.restarted()), "zelqo 1.2.0\n");
}

TEST_F(UpdateFixture, ADownloadWithoutLengthReportsProgressWithoutTotal) {
  // Assigned before manifest() is called, so the signature covers these bytes.
  archive = test::make_tar_gz({{"bin/zelqo-desktop", "#!/bin/sh\necho zelqo 1.2.0\n", Kind::file, 0755},
                               {"Resources/frontend/big.bin", std::string(300'000, 'z')},
                               {"Resources/frontend/index.html", "new page"}});
  test::FakeResponse unannounced{200, archive, "application/gzip"};
  unannounced.announce_length = false;
  route("/download/zelqo.tar.gz", unannounced);
  manifest("/gh/latest.json");
  auto updater = service();
  EXPECT_EQ(updater.check_for_updates(shell), true);
  EXPECT_TRUE(installed());
  std::uint64_t last = 0;
  for (const auto& e : shell.emitted()) {
    if (e.event != "update-progress") continue;
    const auto p = json::parse(e.payload);
    EXPECT_EQ(p["total"], 0);
    // Looks at the text, since the parsed value could not tell 0.0 from 0. Without a total the
    // percentage stays at zero however much has arrived.
    EXPECT_EQ(e.payload.substr(e.payload.find("percentage")), "percentage\":0.0}");
    // Strictly greater: a progress event must stand for at least one new byte, and the counts must
    // be sums and not the sizes of single pieces.
    EXPECT_GT(p["downloaded"].get<std::uint64_t>(), last);
    last = p["downloaded"];
  }
  EXPECT_EQ(last, archive.size());
}

TEST_F(UpdateFixture, ABadSignatureOrDownloadInstallsNothingAndIsNeverReady) {
  struct FailureCase {
    const char* name;
    std::function<void(UpdateFixture&)> serve;
    const char* error;
  };
  const FailureCase cases[] = {
      {"signed by another key",
       [](UpdateFixture& f) {
         test::MinisignKey other;
         // The signature is well formed and covers the right archive; just the key differs from
         // the one in the settings.
         f.manifest("/gh/latest.json", json::object(), "1.2.0", other.sign(f.archive));
       },
       "failed to verify signature"},
      {"signature of other bytes",
       [](UpdateFixture& f) { f.manifest("/gh/latest.json", json::object(), "1.2.0", f.key.sign("other bytes")); },
       "failed to verify signature"},
      {"download refused",
       [](UpdateFixture& f) {
         f.manifest("/gh/latest.json");
         // Replaces the download route for the rest of the test, so a row added after this one
         // would be refused as well.
         f.route("/download/zelqo.tar.gz", test::FakeResponse{403, "no", "text/plain"});
       },
       "Download request failed with status: 403 Forbidden"},
  };
  for (const auto& c : cases) {
    shell::FakeWindowShell fresh;
    c.serve(*this);
    test::LogCapture log;
    auto updater = service();
    // True although nothing gets installed: the release was found, and the failure shows up as the
    // last event.
    EXPECT_EQ(updater.check_for_updates(fresh), true) << c.name;
    EXPECT_FALSE(installed()) << c.name;
    const auto events = fresh.emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "update-available");
    EXPECT_EQ(events.back().event, "update-error") << c.name;
    // The payload is a JSON string, so it is parsed before the search. Looking for a part of it
    // leaves room for further detail in the message.
    EXPECT_NE(json::parse(events.back().payload).get<std::string>().find(c.error), std::string::npos)
        << events.back().payload;
    for (const auto& e : events) EXPECT_NE(e.event, "update-ready") << c.name;
    EXPECT_EQ(log.count("Failed to download/install update: "), 1) << c.name;
  }
}

TEST_F(UpdateFixture, BackgroundCheckAnnouncesAForcedUpdateWithoutDownloading) {
  manifest("/gh/latest.json", {{"force_update", true}, {"min_version", "1.1.0"}});
  test::LogCapture log;
  auto updater = service();
  updater.check_and_install_update(shell);
  EXPECT_EQ(event_names(), std::vector<std::string>{"update-available"});
  // Whole text again, to pin the key order, with min_version last.
  EXPECT_EQ(shell.emitted()[0].payload,
            R"({"version":"1.2.0","notes":"Faster boards","current_version":"1.0.0","force_update":true,"min_version":"1.1.0"})");
  EXPECT_FALSE(installed());
  EXPECT_EQ(log.count("Checking for updates... (current version: 1.0.0)"), 1);
  EXPECT_EQ(log.count("Only GitHub reachable, using GitHub"), 1);
  EXPECT_EQ(log.count("Update available: 1.0.0 -> 1.2.0"), 1);
  EXPECT_EQ(log.count(R"(Update metadata: UpdateMeta { force_update: true, min_version: Some("1.1.0") })"), 1);
  EXPECT_EQ(log.count("Force update required - waiting for user to trigger install"), 1);
  // The events could not show a download that was started quietly, so the server's own list of
  // requests is checked.
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/download/zelqo.tar.gz");
}

TEST_F(UpdateFixture, BackgroundCheckInstallsSilentlyAndClassifiesErrors) {
  manifest("/gh/latest.json");
  {
    test::LogCapture log;
    auto updater = service();
    updater.check_and_install_update(shell);
    EXPECT_TRUE(installed());
    EXPECT_EQ(event_names(), (std::vector<std::string>{"update-progress", "update-ready"}));
    EXPECT_EQ(log.count("Normal update: silently downloading version 1.2.0"), 1);
  }
  {
    // Nothing listens on either endpoint: a network issue.
    const auto closed = "https://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
    // Begins from empty settings, without the test's certificate authority or keys: the connection
    // fails before they could matter.
    auto s = UpdateSettings{};
    s.urls = {closed + "/oss/latest.json", closed + "/gh/latest.json"};
    s.current_version = "1.0.0";
    // With both probes failing, the locale decides; zh_CN selects the source logged as Oss.
    s.locale = [] { return std::string("zh_CN"); };
    UpdateService unreachable(s);
    shell::FakeWindowShell fresh;
    test::LogCapture log;
    unreachable.check_and_install_update(fresh);
    EXPECT_EQ(log.count("Both endpoints unreachable, falling back to locale: Oss"), 1) << log.text();
    EXPECT_EQ(log.count("Update check failed due to network issue: "), 1) << log.text();
    ASSERT_EQ(fresh.emitted().size(), 1u);
    EXPECT_EQ(fresh.emitted()[0].event, "update-error");
  }
  {
    // The version is newer but no platform is listed. The resulting message has no signature or
    // network word in it, so it must land in the general branch.
    route("/gh/latest.json", test::FakeResponse{200, R"({"version":"2.0.0","platforms":{}})"});
    shell::FakeWindowShell fresh;
    test::LogCapture log;
    auto updater = service();
    updater.check_and_install_update(fresh);
    EXPECT_EQ(log.count("Failed to check for updates: None of the fallback platforms"), 1) << log.text();
    EXPECT_EQ(fresh.emitted().back().event, "update-error");
  }
}

TEST_F(UpdateFixture, ScheduledChecksRunUntilStopped) {
  // The same version as the installed one, so the check ends with one event and no download.
  manifest("/gh/latest.json", json::object(), "1.0.0");
  UpdateSettings s = settings();
  s.first_check = std::chrono::milliseconds(1);
  UpdateService updater(s);
  std::stop_source stop;
  std::thread checks([&] { updater.schedule_update_checks(shell, stop.get_token()); });
  // Polls for up to 1000 x 10 ms, ten seconds. If no event comes, the stop below still ends the
  // thread and the comparison fails.
  for (int i = 0; i < 1000 && shell.emitted().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Arrives during the pause of an hour, or just before it; join() returning soon shows that the
  // pause can be interrupted.
  stop.request_stop();
  checks.join();
  EXPECT_EQ(event_names(), std::vector<std::string>{"update-not-available"}) << "the next check waits an hour";
}

// A build without a signing key could never install an update: it asks no
// endpoint and downloads nothing, saying so once.
TEST_F(UpdateFixture, WithoutASigningKeyNothingIsCheckedOrDownloaded) {
  // A newer, properly signed release is on offer, so the silence can come just from the missing
  // key.
  manifest("/gh/latest.json");
  UpdateSettings s = settings();
  s.public_key.clear();
  s.first_check = std::chrono::milliseconds(1);
  UpdateService updater(s);
  test::LogCapture log;
  std::stop_source stop;
  updater.schedule_update_checks(shell, stop.get_token());  // returns at once: nothing to wait for
  const std::expected<bool, std::string> off = std::unexpected("updates are off: this build has no update signing key");
  EXPECT_EQ(updater.check_for_updates(shell), off);
  EXPECT_EQ(log.count("Update checks are off: this build has no update signing key"), 1);
  // No requests at all: the source probes must not be sent either.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_FALSE(installed());
}

// The download is checked as it arrives: an archive announced or grown past
// the ceiling stops there, and nothing is installed.
TEST_F(UpdateFixture, ADownloadPastItsCeilingStopsAsItArrives) {
  // Noise keeps the archive at roughly its 600,000 bytes; repeated letters would shrink to very
  // little and leave a tiny ceiling.
  archive = test::make_tar_gz({{"bin/zelqo-desktop", "#!/bin/sh\necho zelqo 1.2.0\n", Kind::file, 0755},
                               {"Resources/frontend/big.bin", noise(600'000)}});
  manifest("/gh/latest.json");
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "not announced");
    test::FakeResponse download{200, archive, "application/gzip"};
    download.announce_length = announced;
    route("/download/zelqo.tar.gz", download);
    UpdateSettings s = settings();
    s.max_download_bytes = archive.size() / 2;
    UpdateService updater(s);
    shell::FakeWindowShell fresh;
    EXPECT_EQ(updater.check_for_updates(fresh), true);
    EXPECT_FALSE(installed());
    const auto events = fresh.emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "update-error");
    EXPECT_EQ(json::parse(events.back().payload),
              fmt::format("the update download is larger than {} bytes", s.max_download_bytes));
    for (const auto& e : events) {
      if (e.event == "update-progress") {
        // A piece that would take the count past the ceiling must not be reported as progress.
        EXPECT_LE(json::parse(e.payload)["downloaded"].get<std::uint64_t>(), s.max_download_bytes);
      }
    }
  }
}

// Quitting stops the background checks, and with them a check or download
// that waits on the server: it ends at once, nothing is installed and no
// window hears of it.
TEST_F(UpdateFixture, QuittingCancelsARunningCheckOrDownload) {
  manifest("/gh/latest.json");
  // Two places to be caught waiting: on the manifest during the check, and on the archive during
  // the download.
  for (const char* target : {"/gh/latest.json", "/download/zelqo.tar.gz"}) {
    SCOPED_TRACE(target);
    {
      std::lock_guard lock(mu);
      held_target = target;
      held_requests = 0;
    }
    UpdateSettings s = settings();
    s.first_check = std::chrono::milliseconds(1);
    UpdateService updater(s);
    shell::FakeWindowShell fresh;
    test::LogCapture log;
    std::stop_source stop;
    std::thread checks([&] { updater.schedule_update_checks(fresh, stop.get_token()); });
    {
      std::unique_lock lock(mu);
      // The stop must hit a request that is under way. Sent earlier, it could end the first pause
      // and no check would run.
      held_changed.wait(lock, [&] { return held_requests > 0; });
    }
    stop.request_stop();
    // A thread's join() takes no time limit, so it runs in a task whose future can be waited on
    // for 60 seconds.
    auto joining = std::async(std::launch::async, [&] { checks.join(); });
    // Bounded only so that a check that is not cancelled fails rather than hangs.
    EXPECT_EQ(joining.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "ended before any answer";
    {
      std::lock_guard lock(mu);
      // Comes after the timed wait, so the end seen there cannot be due to an answer. It also lets
      // the server's handler go, and the service with it if the cancel did not work.
      held_target.clear();
      held_changed.notify_all();
    }
    // The thread must be joined before `checks`, `stop` and the service go out of scope.
    joining.get();
    EXPECT_FALSE(installed());
    for (const auto& e : fresh.emitted()) {
      EXPECT_NE(e.event, "update-ready");
      EXPECT_NE(e.event, "update-error");
    }
    // The searched part is common to the log lines for a cancelled check and a cancelled download,
    // so one comparison serves both targets.
    EXPECT_EQ(log.count(" cancelled: the application is quitting"), 1) << log.text();
  }
}

}  // namespace
}  // namespace zq::desktop::updater
