/*
 * Starts a dbus-daemon on a socket in the fixture's own directory and takes the address it prints
 * as the session bus address. If asked, it then starts a fake notification service, which appends
 * to a JSON-lines file that the notification readers parse afresh on each call. Each start blocks
 * on a line from the child's stdout, so both are up once the constructor returns. Teardown runs
 * the other way round: service first, then the bus it talks to.
 */
#include "tests/support/session_bus.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace zq::test {

namespace {

// Reads byte by byte so that nothing after the newline is taken from the pipe. End of file or a
// read error also ends the line, so a child that exits silently gives an empty string.
std::string read_line_from(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void stop(std::optional<utils::Child>& child) {
  if (!child) return;
  if (auto pid = child->pid()) ::kill(*pid, SIGTERM);
  child->wait();
  child.reset();
}

}  // namespace

SessionBus::SessionBus(bool with_notification_service) {
  const auto config = dir_ / "bus.conf";
  // The temporary stream closes at the end of this statement, so the whole configuration is on
  // disk before the daemon is started with it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << (dir_ / "bus").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  // Tests may have put their own PATH in place: look in the system's places too.
  const auto program = utils::find_executable("dbus-daemon", "/usr/bin:/bin:/usr/local/bin");
  if (!program) throw std::runtime_error("dbus-daemon is not installed");
  auto daemon = utils::spawn(utils::SpawnOptions{
      .argv = {program->string(), "--config-file=" + config.string(), "--print-address", "--nofork"},
      .stderr_mode = utils::StdioMode::null});
  if (!daemon) throw std::runtime_error("dbus-daemon: " + daemon.error().message());
  daemon_.emplace(std::move(*daemon));
  const std::string address = read_line_from(daemon_->stdout_fd());
  if (address.empty()) throw std::runtime_error("dbus-daemon printed no address");
  // Must precede the service's start: its arguments name only the output file, not the bus.
  address_.emplace("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  if (!with_notification_service) return;
  auto service = utils::spawn(utils::SpawnOptions{.argv = {ZQ_FAKE_NOTIFYD, (dir_ / "notify.jsonl").string()},
                                                  .stderr_mode = utils::StdioMode::inherit});
  if (!service) throw std::runtime_error("fake notification service: " + service.error().message());
  service_.emplace(std::move(*service));
  if (read_line_from(service_->stdout_fd()) != "ready") throw std::runtime_error("fake notification service failed");
}

SessionBus::~SessionBus() {
  stop(service_);
  stop(daemon_);
}

std::vector<nlohmann::json> SessionBus::notifications() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "notify.jsonl");
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// Polls up to 500 times with 10 ms pauses, about 5 seconds, then reads once more. On timeout it
// returns what there is, so callers must check the size themselves.
std::vector<nlohmann::json> SessionBus::wait_for_notifications(std::size_t count) const {
  for (int i = 0; i < 500; ++i) {
    auto seen = notifications();
    if (seen.size() >= count) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return notifications();
}

}  // namespace zq::test
