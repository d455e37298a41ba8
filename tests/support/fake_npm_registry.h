// A loopback npm registry for tests: packages packed with the real `npm pack`
// from files the test gives and served with the integrity npm computed for
// them (or, on request, with other bytes than that integrity names), and a
// search endpoint (/-/v1/search) answering what the test sets. `write_npmrc`
// points a temporary HOME's npm at it, with a cache of its own. Requests may
// arrive on any thread; the setters may be called while it serves.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace zq::test {

class FakeNpmRegistry {
 public:
  FakeNpmRegistry();

  std::string base_url() const { return server_.base_url(); }
  std::vector<FakeRequest> requests() const { return server_.requests(); }

  // Packs `files` (relative path to content; a package.json among them) and
  // serves the package as `name` at `version`, the only version. Throws when
  // npm fails.
  void publish(const std::string& name, const std::string& version, const std::map<std::string, std::string>& files);
  // From now on the package's tarball is served with one byte changed.
  void tamper(const std::string& name);
  // The answer of every search request (a 200 with "{"objects":[]}" until set).
  void answer_search(FakeResponse response);

  // `home`/.npmrc naming this registry and a cache inside this fixture.
  void write_npmrc(const std::filesystem::path& home) const;

 private:
  struct Package {
    std::string version;
    std::string tarball;
    std::string integrity;
    std::string scripts;  // the package.json's "scripts", as JSON text
    bool tampered = false;
  };
  FakeResponse answer(const FakeRequest& request);

  TempDir dir_;  // packed tarballs and the npm cache
  mutable std::mutex mu_;
  std::map<std::string, Package> packages_;  // guarded by mu_
  FakeResponse search_{200, R"({"objects":[]})"};  // guarded by mu_
  FakeHttpServer server_{[this](const FakeRequest& r) { return answer(r); }};
};

}  // namespace zq::test
