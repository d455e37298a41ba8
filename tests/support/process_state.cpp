#include "tests/support/process_state.h"

#include <fstream>
#include <string>
#include <thread>

namespace zq::test {

namespace {

bool process_state_ended_now(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may hold spaces and parentheses: the state follows the last ") ".
  const auto state = line.rfind(") ");
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

}  // namespace

bool process_ended(pid_t pid, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (process_state_ended_now(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zq::test
