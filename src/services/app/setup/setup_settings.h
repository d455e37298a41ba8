// Where the set-up service looks and installs: the npm registries, the
// Node.js distributions and the install prefix, and how it finds programs.
// Plain values; copies are independent and safe to share between threads.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zq::services::setup {

struct SetupSettings {
  std::string npm_registry;          // public npm registry, probed at "/-/ping"
  std::string npm_mirror;            // regional npm registry mirror, probed too and configured by the install
  std::string npm_mirror_domain;     // a configured registry naming it counts as that mirror
  std::string node_distribution;     // official Node.js distribution, ending in "/dist"
  std::string node_mirror;           // regional mirror of the same tree, ending in "/mirrors/node"
  std::filesystem::path install_prefix = "/usr/local";
  std::string cursor_installer;      // the Cursor CLI's install script; only an https address is fetched

  // The addresses compiled into the build.
  static SetupSettings from_build();
};

// Finds a program by name: an absolute path, or nothing. The product passes
// utils::resolve_executable_path, which may refresh PATH from the login shells.
using ExecutableLookup = std::function<boost::asio::awaitable<std::optional<std::filesystem::path>>(std::string)>;

}  // namespace zq::services::setup
