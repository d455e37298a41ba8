/*
 * Packs a test's files with npm, keeps each tarball in memory and serves it to an npm client over
 * loopback HTTP. publish() fills the package map, tamper() marks an entry in it, and answer(),
 * called on the server's connection threads, maps a request path to the search reply, a package's
 * description or its tarball. One mutex guards the map and the search reply; publish() takes it
 * only once npm is done, so other requests are answered while it packs.
 */
#include "tests/support/fake_npm_registry.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "utils/fs/fd_io.h"
#include "utils/process/process.h"

namespace zq::test {

namespace fs = std::filesystem;

FakeNpmRegistry::FakeNpmRegistry() { fs::create_directories(dir_ / "cache"); }

void FakeNpmRegistry::publish(const std::string& name, const std::string& version,
                              const std::map<std::string, std::string>& files) {
  const fs::path source = dir_ / "src" / (name + "-" + version);
  for (const auto& [rel, content] : files) {
    fs::create_directories((source / rel).parent_path());
    std::ofstream(source / rel, std::ios::binary) << content;
  }
  fs::create_directories(dir_ / "packed");
  utils::SpawnOptions spawn;
  spawn.argv = {"npm", "pack", "--json", "--pack-destination", (dir_ / "packed").string()};
  spawn.cwd = source;
  // A cache of its own: what packing stores must not spare the install its download.
  spawn.env_set = {{"npm_config_cache", (dir_ / "pack-cache").string()}};
  auto out = utils::run_capture(spawn, {}, std::chrono::seconds(60));
  if (!out || !out->status.success()) throw std::runtime_error("npm pack failed: " + (out ? out->err : out.error().message()));
  // npm prints an array with one entry for each package packed; here there is one.
  const auto packed = nlohmann::json::parse(out->out).at(0);
  auto bytes = utils::read_file(dir_ / "packed" / packed.at("filename").get<std::string>());
  if (!bytes) throw std::runtime_error("the packed tarball cannot be read");
  std::lock_guard lock(mu_);
  const auto manifest = nlohmann::json::parse(files.at("package.json"));
  // Replaces an earlier package of that name whole, so an older version is no longer served and a
  // tamper mark is gone.
  packages_[name] = Package{version, std::move(*bytes), packed.at("integrity").get<std::string>(),
                            manifest.value("scripts", nlohmann::json::object()).dump()};
}

void FakeNpmRegistry::tamper(const std::string& name) {
  std::lock_guard lock(mu_);
  packages_.at(name).tampered = true;
}

void FakeNpmRegistry::answer_search(FakeResponse response) {
  std::lock_guard lock(mu_);
  search_ = std::move(response);
}

void FakeNpmRegistry::write_npmrc(const fs::path& home) const {
  // No retries, so a failed request shows at once; audit, fund and update checks are off, which
  // keeps npm's own extra requests out of what the test sees.
  std::ofstream(home / ".npmrc") << "registry=" << base_url() << "/\ncache=" << (dir_ / "cache").string()
                                 << "\naudit=false\nfund=false\nupdate-notifier=false\nfetch-retries=0\n";
}

FakeResponse FakeNpmRegistry::answer(const FakeRequest& request) {
  std::lock_guard lock(mu_);
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path == "/-/v1/search") return search_;
  // In "/left/-/left-1.0.0.tgz" the next slash is at 5, so the name is the 4 characters "left";
  // "/left" has no further slash and the whole rest is the name.
  const std::string name = path.substr(1, path.find('/', 1) == std::string::npos ? std::string::npos : path.find('/', 1) - 1);
  const auto found = packages_.find(name);
  if (found == packages_.end()) return FakeResponse{404, R"({"error":"Not found"})"};
  const Package& p = found->second;
  const std::string file = name + "-" + p.version + ".tgz";
  if (path == "/" + name + "/-/" + file) {
    std::string bytes = p.tarball;
    // XOR with a value other than zero surely changes the byte, and the length stays the same, so
    // it is the integrity that no longer fits. Only this copy is altered, not the stored tarball.
    if (p.tampered) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    return FakeResponse{200, std::move(bytes), "application/octet-stream"};
  }
  // A tarball path for another version ends here too, as only the current file name matched above.
  if (path != "/" + name) return FakeResponse{404, R"({"error":"Not found"})"};
  // As a registry describes it: the scripts too, so an install that ran them would know of them.
  const auto scripts = nlohmann::json::parse(p.scripts);
  // Built for each answer because the tarball's address needs the port the server is listening on.
  // The integrity is the one npm computed when packing, even after tamper().
  nlohmann::json manifest = {{"name", name},
                             {"version", p.version},
                             {"scripts", scripts},
                             {"hasInstallScript", scripts.contains("postinstall") || scripts.contains("install")},
                             {"dist", {{"tarball", base_url() + "/" + name + "/-/" + file}, {"integrity", p.integrity}}}};
  nlohmann::json packument = {
      {"name", name}, {"dist-tags", {{"latest", p.version}}}, {"versions", {{p.version, manifest}}}};
  return FakeResponse{200, packument.dump()};
}

}  // namespace zq::test
