/*
 * Runs the marketplace's install and uninstall with real git and npm against a bare origin on disk
 * and loopback servers, then checks what is left on disk and in the database. A typical test
 * writes a catalog row, calls the service through the fixture's helpers and reads back the files
 * and the installed row. HOME decides where checkouts land and the data directory where package
 * files land, so the fixture points both at temporary directories first. Its options admit a local
 * origin and plain loopback HTTP; tests of a refusal switch these off again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "db/models/encrypted_credential.h"
#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "db/models/skill_personalization.h"
#include "db/models/skill_storage.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_npm_registry.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"

namespace zq::services::marketplace {
namespace {

namespace fs = std::filesystem;
using db::models::MarketplaceCatalogEntry;
using db::models::MarketplaceInstalledSkill;

// Binary mode and iterators keep NUL bytes in the result. A file that cannot be opened reads as an
// empty string, so a comparison with non-empty content also proves that the file exists.
std::string installer_test_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary HOME whose npm uses the loopback registry, a data directory,
// a repository with a bare origin on disk, and a download server.
class InstallerTest : public test::MigratedDbTest {
 protected:
  InstallerTest() {
    registry_.write_npmrc(home_.path());
    repo_.write("index.js", "module.exports = 1;\n");
    repo_.commit_all("first");
    repo_.add_origin(tmp_ / "origin.git");
    // Needed twice over: the installer's address check admits a plain path only with this set, and
    // git, started with every protocol denied but https, gets the file protocol allowed by it.
    options_.allow_file_repositories = true;
    // The limit holds for each git or npm run on its own, not for an install as a whole.
    options_.command_limit = std::chrono::seconds(120);
    options_.download_limit = std::chrono::seconds(10);
    options_.allow_loopback_http = true;
  }

  // An upsert, so a second call with the same id stands for a catalog update. A non-zero
  // `open_source` together with a non-empty `repository` leads to a checkout; any other pair leads
  // to a download, so 0 with a repository and 1 with an empty one both fetch `download`.
  void catalog(const std::string& id, const std::string& version, std::int64_t open_source,
               const std::string& repository, const std::string& download = "") {
    MarketplaceCatalogEntry e;
    e.package_id = id;
    e.name = id;
    e.version = version;
    e.open_source = open_source;
    e.repository_url = repository;
    e.download_url = download;
    ASSERT_TRUE(MarketplaceCatalogEntry::upsert(pool(), e));
  }
  std::string origin() const { return (tmp_ / "origin.git").string(); }
  // Repeats the path the installer builds from HOME, and has to change along with it.
  fs::path extensions() const { return home_.path() / ".zelqo" / "extensions"; }
  std::expected<db::models::MarketplaceInstallResult, MarketplaceError> install(const std::string& id) {
    return MarketplaceService::install_extension(pool(), id, data_.path(), options_);
  }
  std::expected<void, MarketplaceError> uninstall(const std::string& id, bool delete_data) {
    return MarketplaceService::uninstall_package(pool(), id, delete_data, data_.path());
  }
  // The dereference takes off the outer expected; an empty optional then means that no installed
  // row exists.
  std::optional<MarketplaceInstalledSkill> row(const std::string& id) {
    return *MarketplaceInstalledSkill::find_by_id(pool(), id);
  }
  // The repository's package.json needs "zq-dep" from the registry; both
  // have a postinstall script that leaves a file when it runs.
  void depend_on_published_package() {
    // The marker names differ to show whose script ran: npm starts a script in its own package's
    // directory, so `ran` would appear inside node_modules/zq-dep and `root-ran` at the top of the
    // checkout.
    registry_.publish("zq-dep", "1.0.0",
                      {{"package.json", R"({"name":"zq-dep","version":"1.0.0","main":"index.js",)"
                                        R"("scripts":{"postinstall":"node -e \"require('fs').writeFileSync('ran','x')\""}})"},
                       {"index.js", "module.exports = 'dep';\n"}});
    upstream("package.json", R"({"name":"pkg","version":"1.0.0","dependencies":{"zq-dep":"1.0.0"},)"
                             R"("scripts":{"postinstall":"node -e \"require('fs').writeFileSync('root-ran','x')\""}})");
    catalog("pkg", "1.0.0", 1, origin());
  }
  // A package.json without dependencies, and bin_ holding git alone for a test's PATH.
  void manifest_and_bin_with_git() {
    // Without a package.json the installer returns before it starts npm, and the tests of a
    // missing or slow npm would pass through untouched.
    upstream("package.json", R"({"name":"pkg","version":"1.0.0"})");
    catalog("pkg", "1.0.0", 1, origin());
    fs::create_symlink("/usr/bin/git", bin_ / "git");
  }
  // Pushes a new commit to the origin.
  void upstream(const std::string& file, const std::string& content) {
    // The push is the step that counts: clone and pull read the bare origin, so a commit left in
    // the work repository would not reach an install.
    repo_.write(file, content);
    repo_.commit_all("change " + file);
    repo_.git({"push", "-q", "origin", "main"});
  }

  // Declaration order matters from here on: `home_env_` takes its value from `home_` and `repo_`
  // lies inside `tmp_`, so each directory has to be built before its user and outlive it.
  test::TempDir home_;
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  test::TempDir data_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_.path().c_str()};
  test::TempDir tmp_;
  test::GitRepo repo_{tmp_ / "work"};
  test::FakeNpmRegistry registry_;
  test::TempDir bin_;
  // Read afresh by each call of `install`, so a test can change a limit or a permission between
  // two installs.
  MarketplaceOptions options_;
};

// The untracked file tells the two update paths apart: a pull leaves it alone, while a fresh clone
// replaces the whole directory and would lose it.
TEST_F(InstallerTest, ARepositoryPackageIsClonedThenPulled) {
  catalog("pkg", "1.0.0", 1, origin());
  auto first = install("pkg");
  ASSERT_TRUE(first) << first.error().to_string();
  const fs::path checkout = extensions() / "pkg";
  EXPECT_EQ(first->xpkg_path, checkout.string());
  EXPECT_EQ(first->version, "1.0.0");
  EXPECT_EQ(installer_test_read(checkout / "index.js"), "module.exports = 1;\n");
  EXPECT_EQ(row("pkg")->source_url, origin());
  EXPECT_FALSE(fs::exists(checkout / "node_modules")) << "no package.json, no npm";

  ASSERT_TRUE(MarketplaceInstalledSkill::set_auto_update(pool(), "pkg", false));
  std::ofstream(checkout / "untracked") << "kept by a pull";
  upstream("index.js", "module.exports = 2;\n");
  // The recorded version comes from the catalog, not from the repository. With the push alone, the
  // pull would bring the new code but the row would still say 1.0.0.
  catalog("pkg", "2.0.0", 1, origin());
  auto second = install("pkg");
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(installer_test_read(checkout / "index.js"), "module.exports = 2;\n");
  EXPECT_TRUE(fs::exists(checkout / "untracked")) << "pulled, not cloned again";
  EXPECT_EQ(row("pkg")->installed_version, "2.0.0");
  EXPECT_FALSE(row("pkg")->auto_update) << "the user's choice survives a reinstall";
}

TEST_F(InstallerTest, ACheckoutThatCannotFastForwardIsClonedAfresh) {
  catalog("pkg", "1.0.0", 1, origin());
  ASSERT_TRUE(install("pkg"));
  const fs::path checkout = extensions() / "pkg";
  // The edit is to the same file the next upstream commit changes, so git refuses the pull rather
  // than overwrite it. An edit to a file that commit leaves alone would not stop the fast-forward.
  std::ofstream(checkout / "index.js") << "local edit\n";
  std::ofstream(checkout / "untracked") << "x";
  upstream("index.js", "module.exports = 3;\n");
  auto again = install("pkg");
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(installer_test_read(checkout / "index.js"), "module.exports = 3;\n");
  EXPECT_FALSE(fs::exists(checkout / "untracked"));
}

TEST_F(InstallerTest, TheUsersOwnSkillAndAWorkingCheckoutAreNeverLost) {
  // A skill of the user's own under the package's name is never touched.
  catalog("pkg", "1.0.0", 1, origin());
  // The directory exists but no installed row names it, which is how the installer knows it is not
  // its own; it refuses before git runs.
  fs::create_directories(extensions() / "pkg");
  std::ofstream(extensions() / "pkg" / "index.js") << "mine\n";
  auto refused = install("pkg");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find("was not installed by the marketplace"), std::string::npos)
      << refused.error().to_string();
  EXPECT_EQ(installer_test_read(extensions() / "pkg" / "index.js"), "mine\n");
  EXPECT_FALSE(row("pkg"));
  fs::remove_all(extensions() / "pkg");

  // The marketplace's own checkout stays whole when its fresh clone fails.
  ASSERT_TRUE(install("pkg"));
  std::ofstream(extensions() / "pkg" / "index.js") << "local edit\n";
  // With the origin gone both the pull and the clone fail. The failed pull alone does not end the
  // install; the clone's failure does, before the swap that would have moved the old checkout
  // aside.
  fs::rename(origin(), tmp_ / "moved.git");
  auto failed = install("pkg");
  ASSERT_FALSE(failed);
  EXPECT_EQ(installer_test_read(extensions() / "pkg" / "index.js"), "local edit\n");
  EXPECT_EQ(row("pkg")->xpkg_path, (extensions() / "pkg").string());
  // The staging directory of this install is removed, but its parent stays, hence a check for
  // empty rather than for absent.
  EXPECT_TRUE(fs::is_empty(home_.path() / ".zelqo" / ".installing")) << "nothing of the failed clone is left";
}

TEST_F(InstallerTest, RepositoriesComeOnlyOverHttps) {
  options_.allow_file_repositories = false;
  for (const std::string& url : {origin(), std::string("http://127.0.0.1:1/r.git"), std::string("ext::sh -c touch% /tmp/x"),
                                std::string("git://host/r"), std::string("file://") + origin()}) {
    catalog("pkg", "1", 1, url);
    auto refused = install("pkg");
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().to_string(), "repository address must use https") << url;
  }
  EXPECT_FALSE(fs::exists(extensions())) << "refused before anything is created";
  EXPECT_FALSE(row("pkg"));
}

TEST_F(InstallerTest, DependenciesComeFromTheRegistryWithoutScripts) {
  depend_on_published_package();
  auto installed = install("pkg");
  ASSERT_TRUE(installed) << installed.error().to_string();
  const fs::path checkout = extensions() / "pkg";
  // Shows that npm really ran; otherwise the absence of both marker files below would prove
  // nothing.
  EXPECT_EQ(installer_test_read(checkout / "node_modules" / "zq-dep" / "index.js"), "module.exports = 'dep';\n");
  EXPECT_FALSE(fs::exists(checkout / "node_modules" / "zq-dep" / "ran")) << "a dependency's postinstall never runs";
  EXPECT_FALSE(fs::exists(checkout / "root-ran")) << "nor the package's own";
}

TEST_F(InstallerTest, ADependencyThatFailsItsDigestFailsTheInstall) {
  depend_on_published_package();
  // Has to follow the publishing of the package. npm then starts and exits with a failure, which
  // ends the install, unlike an npm that cannot be started at all.
  registry_.tamper("zq-dep");
  auto tampered = install("pkg");
  ASSERT_FALSE(tampered);
  EXPECT_TRUE(tampered.error().to_string().starts_with("download failed: npm install exited with exit status: "))
      << tampered.error().to_string();
  // Dependencies are installed in the staging directory, before the swap and the insert, so a
  // failure here reaches neither the extensions directory nor the table.
  EXPECT_FALSE(row("pkg")) << "no row for an install whose dependencies failed";
}

TEST_F(InstallerTest, AnInstallWithoutNpmStillSucceeds) {
  manifest_and_bin_with_git();
  // This PATH holds git but no npm, so the clone works and the start of npm fails. The installer
  // only logs a warning for that.
  test::ScopedEnv path("PATH", bin_.path().c_str());
  test::LogCapture log;
  auto installed = install("pkg");
  ASSERT_TRUE(installed) << installed.error().to_string();
  EXPECT_TRUE(row("pkg"));
  EXPECT_EQ(log.count("npm install could not run for pkg"), 1) << log.text();
}

TEST_F(InstallerTest, AnNpmThatRunsPastItsLimitFailsTheInstall) {
  manifest_and_bin_with_git();
  // `exec` turns the shell into the sleep itself, and 30 seconds lies far beyond the limit of one
  // second set below.
  std::ofstream(bin_ / "npm") << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(bin_ / "npm", fs::perms::owner_all);
  // `/bin` is there for `sleep`; `bin_` comes first, so the script is found ahead of any other
  // npm.
  test::ScopedEnv path("PATH", (bin_.path().string() + ":/bin").c_str());
  // Binds the clone as well, which must finish within this second for npm to be reached.
  options_.command_limit = std::chrono::seconds(1);
  auto stopped = install("pkg");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "download failed: npm install timed out after 1 s");
  EXPECT_FALSE(row("pkg"));
}

TEST_F(InstallerTest, OtherPackagesAreDownloadedUnderATemporaryNameFirst) {
  test::FakeHttpServer downloads([](const test::FakeRequest& r) {
    // The length is spelled out because the body holds a NUL: 2 letters, 2 control bytes and 5
    // letters make 9, while a plain literal would end after `PK`.
    if (r.target == "/p.xpkg") return test::FakeResponse{200, std::string("PK\0\1bytes", 9), "application/octet-stream"};
    return test::FakeResponse{404};
  });
  catalog("closed", "1.2", 0, origin(), downloads.base_url() + "/p.xpkg");
  auto got = install("closed");
  ASSERT_TRUE(got) << got.error().to_string();
  const fs::path file = data_.path() / "packages" / "closed-1.2.xpkg";
  EXPECT_EQ(got->xpkg_path, file.string());
  EXPECT_EQ(installer_test_read(file), std::string("PK\0\1bytes", 9));
  EXPECT_EQ(row("closed")->source_url, downloads.base_url() + "/p.xpkg");
  EXPECT_FALSE(fs::exists(extensions())) << "closed source is downloaded even with a repository";

  // Marked open source but without a repository, so this one is downloaded too.
  catalog("gone", "1", 1, "", downloads.base_url() + "/missing");
  auto missing = install("gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "download failed: download returned HTTP 404 Not Found");
  EXPECT_FALSE(row("gone"));
  // The one entry is closed-1.2.xpkg from above; a 404 is turned down before anything is written.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_.path() / "packages"), fs::directory_iterator()), 1)
      << "no file, not even a temporary one, for the failed download";

  auto unknown = install("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "package not found in catalog: nope");

  // Only over https, and no larger than the bound.
  options_.allow_loopback_http = false;
  auto plain = install("closed");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().to_string(), "download address must use https");
  options_.allow_loopback_http = true;
  // The body has 9 bytes, so the transfer fails at a bound of 4. Id and version are unchanged, so
  // a write would have hit the same file, which is why its content is compared below.
  options_.package_max_bytes = 4;
  auto large = install("closed");
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().to_string().find("error reading response body"), std::string::npos)
      << large.error().to_string();
  EXPECT_EQ(installer_test_read(file), std::string("PK\0\1bytes", 9)) << "the installed file stays";
}

TEST_F(InstallerTest, IdsAndVersionsThatAreNoFileNameAreRefusedFirst) {
  // Versions are checked for downloads alone, since only there do they become part of a file name;
  // the two bad versions therefore come with `open_source` 0.
  const struct {
    std::string id;
    std::string version;
    std::int64_t open_source;
  } cases[] = {{"..", "1", 0}, {".", "1", 1}, {"a/b", "1", 1}, {"ok", "../1", 0}, {"ok", "", 0}};
  for (const auto& c : cases) {
    catalog(c.id, c.version, c.open_source, c.open_source ? origin() : "", "http://127.0.0.1:1/x");
    auto refused = install(c.id);
    ASSERT_FALSE(refused) << c.id << " " << c.version;
    EXPECT_EQ(refused.error().kind, MarketplaceError::Kind::Other) << refused.error().to_string();
  }
  // Other refusals share the same error kind, so the missing directories are what shows that the
  // names were checked before any work began.
  EXPECT_FALSE(fs::exists(data_.path() / "packages"));
  EXPECT_FALSE(fs::exists(extensions()));
}

TEST_F(InstallerTest, UninstallRemovesTheCheckoutAndNeverFollowsLinks) {
  EXPECT_EQ(uninstall("pkg", false).error().to_string(), "package not installed: pkg");
  catalog("pkg", "1.0.0", 1, origin());
  ASSERT_TRUE(install("pkg"));
  test::TempDir outside;
  std::ofstream(outside / "precious") << "keep";
  // Removal takes the link itself and does not descend through it, so the file it leads to must
  // survive.
  fs::create_directory_symlink(outside.path(), extensions() / "pkg" / "link");
  ASSERT_TRUE(uninstall("pkg", false));
  EXPECT_FALSE(fs::exists(extensions() / "pkg"));
  EXPECT_EQ(installer_test_read(outside / "precious"), "keep");
  EXPECT_FALSE(row("pkg"));

  // A recorded path outside both managed directories is refused, and the row stays.
  ASSERT_TRUE(MarketplaceInstalledSkill::insert(pool(), "pkg", "1", outside.path().string(), "u"));
  // The path is below neither the extensions nor the packages directory, so the removal guard
  // fails and uninstall returns before it deletes the row.
  auto refused = uninstall("pkg", false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().to_string().starts_with("io error: Safety guard: refusing to remove"))
      << refused.error().to_string();
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_TRUE(row("pkg"));
}

TEST_F(InstallerTest, UninstallRemovesTheSkillsDataOnlyWhenAsked) {
  using namespace db::models;
  // The pass that keeps the data goes first; what it leaves behind is overwritten by the upserts
  // of the second pass, which then deletes it.
  for (const bool delete_data : {false, true}) {
    catalog("pkg", "1.0.0", 1, origin());
    ASSERT_TRUE(install("pkg"));
    ASSERT_TRUE(SkillConfig::upsert(pool(), {.skill_id = "pkg"}));
    ASSERT_TRUE(SkillStorage::set(pool(), "pkg", "k", "v"));
    // `local` is the one user whose personalization uninstall deletes.
    ASSERT_TRUE(SkillPersonalization::upsert(pool(), {.skill_id = "pkg", .user_id = "local", .texts = {.custom_css = "x"}}));
    ASSERT_TRUE(SkillAccount::upsert(pool(), {.account_id = "a", .skill_id = "pkg"}));
    ASSERT_TRUE(db::store_encrypted_credential(pool(), kSkillAccountsCredentialService, "pkg:a", "secret"));
    fs::create_directories(data_.path() / "skill-databases");
    std::ofstream(data_.path() / "skill-databases" / "pkg.sqlite") << "db";

    ASSERT_TRUE(uninstall("pkg", delete_data)) << delete_data;
    EXPECT_EQ((*SkillConfig::find_by_id(pool(), "pkg")).has_value(), !delete_data);
    EXPECT_EQ(SkillStorage::list_keys(pool(), "pkg")->size(), delete_data ? 0u : 1u);
    EXPECT_EQ((*SkillPersonalization::find(pool(), "pkg", "local")).has_value(), !delete_data);
    // Depends on the order inside uninstall: tokens are found through the account rows, which go
    // when the skill's row is deleted. Were that row deleted first, this credential would remain.
    EXPECT_EQ((*db::load_encrypted_credential(pool(), kSkillAccountsCredentialService, "pkg:a")).has_value(),
              !delete_data);
    EXPECT_EQ(fs::exists(data_.path() / "skill-databases" / "pkg.sqlite"), !delete_data);
  }
  // A package file goes the same way.
  test::FakeHttpServer downloads([](const test::FakeRequest&) { return test::FakeResponse{200, "x"}; });
  catalog("file", "1", 0, "", downloads.base_url() + "/f");
  ASSERT_TRUE(install("file"));
  // The recorded path is not below the extensions directory, so uninstall falls back to the
  // packages directory as the root it may delete under.
  ASSERT_TRUE(uninstall("file", true));
  EXPECT_FALSE(fs::exists(data_.path() / "packages" / "file-1.xpkg"));
}

}  // namespace
}  // namespace zq::services::marketplace
