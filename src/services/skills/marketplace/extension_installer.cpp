#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "db/models/skill_personalization.h"
#include "db/models/skill_storage.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "utils/fs/file_replace.h"
#include "utils/fs/path.h"
#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

#include <cerrno>
#include <cstdlib>

namespace zq::services::marketplace {

namespace fs = std::filesystem;
using db::models::MarketplaceCatalogEntry;
using db::models::MarketplaceInstalledSkill;
using Kind = MarketplaceError::Kind;

namespace {

MarketplaceError installer_database(const db::DbError& e) { return {Kind::Database, e.message()}; }
MarketplaceError installer_io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }

// A package id or version becomes one file-name component: never empty, a
// dot name, a path separator or a NUL.
bool installer_file_name_ok(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

std::string installer_status_text(const utils::ExitStatus& status) {
  if (status.code) return fmt::format("exit status: {}", *status.code);
  if (status.signal) return fmt::format("signal: {}", *status.signal);
  return "exit status: unknown";
}

// The home's extensions directory, where repository packages are checked out.
std::expected<fs::path, MarketplaceError> installer_extensions_dir() {
  auto home = utils::env::get("HOME");
  if (!home) return std::unexpected(MarketplaceError{Kind::Other, "HOME not set"});
  return fs::path(*home) / ".zelqo" / "extensions";
}

// Deletes what lies at `path` (a directory with its contents, a file or a
// link itself), never following a link and only strictly below `root`.
std::expected<void, MarketplaceError> installer_remove_below(const fs::path& path, const fs::path& root) {
  if (auto allowed = utils::assert_removable_below(path, root); !allowed)
    return std::unexpected(MarketplaceError{Kind::Io, allowed.error()});
  std::error_code ec;
  fs::remove_all(path, ec);  // a link is removed, not followed; so are links inside
  if (ec) return std::unexpected(installer_io(ec));
  return {};
}

// One git or npm run, its output logged at debug level.
struct InstallerRun {
  std::optional<utils::ExitStatus> status;  // none: it ran past the limit and its group was killed
  std::string limit_text;                   // "timed out after … s"
};

// The error is the text of a start that failed.
std::expected<InstallerRun, std::string> installer_run(std::vector<std::string> argv, std::optional<fs::path> cwd,
                                                       const MarketplaceOptions& options) {
  utils::SpawnOptions spawn;
  spawn.argv = std::move(argv);
  spawn.cwd = std::move(cwd);
  const std::string shown = spawn.argv[0] + " " + spawn.argv[1];
  auto out = utils::run_capture(spawn, {}, options.command_limit);
  if (!out) return std::unexpected(out.error().message());
  spdlog::debug("{} output: {}{}", shown, out->out, out->err);
  const std::string limit = fmt::format(
      "timed out after {} s", std::chrono::duration_cast<std::chrono::seconds>(options.command_limit).count());
  if (out->timed_out) return InstallerRun{std::nullopt, limit};
  return InstallerRun{out->status, limit};
}

// git with only https allowed as a transport (and local repositories in tests).
std::vector<std::string> installer_git(const MarketplaceOptions& options, std::initializer_list<std::string> args) {
  std::vector<std::string> argv{"git", "-c", "protocol.allow=never", "-c", "protocol.https.allow=always"};
  if (options.allow_file_repositories) argv.insert(argv.end(), {"-c", "protocol.file.allow=always"});
  argv.insert(argv.end(), args);
  return argv;
}

bool installer_address_allowed(std::string_view url, const MarketplaceOptions& options) {
  const std::string lower = utils::ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  if (lower.starts_with("https://")) return true;
  return options.allow_file_repositories && (url.starts_with("/") || lower.starts_with("file://"));
}

// A directory made beside the extensions directory, on its file system, for
// a checkout to be completed in before it is renamed into place; removed
// with what is left in it when the install ends.
class InstallerStaging {
 public:
  static std::expected<InstallerStaging, MarketplaceError> create(const fs::path& extensions, std::string_view id) {
    const fs::path base = extensions.parent_path() / ".installing";
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return std::unexpected(installer_io(ec));
    std::string templ = (base / (std::string(id) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr)
      return std::unexpected(installer_io(std::error_code(errno, std::system_category())));
    return InstallerStaging(fs::path(templ));
  }
  InstallerStaging(InstallerStaging&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  InstallerStaging& operator=(InstallerStaging&&) = delete;
  ~InstallerStaging() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);  // links inside are removed, not followed
  }
  const fs::path& dir() const { return dir_; }

 private:
  explicit InstallerStaging(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

// npm's install of the checkout's dependencies, when it has a package.json.
std::expected<void, MarketplaceError> installer_dependencies(const fs::path& checkout, std::string_view package_id,
                                                             const MarketplaceOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(checkout / "package.json", ec)) return {};
  // No install script runs: the skill host runs this code later, and
  // nothing here asks for one. npm checks each package's digest.
  auto installed = installer_run({"npm", "install", "--production", "--ignore-scripts", "--no-audit", "--no-fund"},
                                 checkout, options);
  if (!installed) {
    spdlog::warn("npm install could not run for {}: {}", package_id, installed.error());
  } else if (!installed->status) {
    return std::unexpected(MarketplaceError{Kind::DownloadFailed, "npm install " + installed->limit_text});
  } else if (!installed->status->success()) {
    return std::unexpected(
        MarketplaceError{Kind::DownloadFailed, "npm install exited with " + installer_status_text(*installed->status)});
  }
  return {};
}

// Puts the completed `fresh` at `target`; what was there (the marketplace's
// own earlier checkout) is moved aside first and removed only once the new
// one is in place, or put back when the rename fails.
std::expected<void, MarketplaceError> installer_swap_in(const fs::path& fresh, const fs::path& target,
                                                        const InstallerStaging& staging) {
  std::error_code ec;
  const bool existed = fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
  const fs::path old = staging.dir() / "previous";
  if (existed) {
    fs::rename(target, old, ec);
    if (ec) return std::unexpected(installer_io(ec));
  }
  fs::rename(fresh, target, ec);
  if (ec) {
    std::error_code back;
    if (existed) fs::rename(old, target, back);
    return std::unexpected(installer_io(ec));
  }
  return {};  // the previous checkout goes with the staging directory
}

std::expected<fs::path, MarketplaceError> installer_checkout(const db::Pool& pool, const MarketplaceCatalogEntry& entry,
                                                            const MarketplaceOptions& options) {
  if (!installer_address_allowed(entry.repository_url, options))
    return std::unexpected(MarketplaceError{Kind::Other, "repository address must use https"});
  auto extensions = installer_extensions_dir();
  if (!extensions) return std::unexpected(extensions.error());
  std::error_code ec;
  fs::create_directories(*extensions, ec);
  if (ec) return std::unexpected(installer_io(ec));
  const fs::path checkout = *extensions / entry.package_id;

  // Only what the marketplace put there itself is ever pulled or replaced:
  // anything else at that name is the user's own.
  const auto kind = fs::symlink_status(checkout, ec).type();
  if (kind != fs::file_type::not_found && kind != fs::file_type::none) {
    auto recorded = MarketplaceInstalledSkill::find_by_id(pool, entry.package_id);
    if (!recorded) return std::unexpected(installer_database(recorded.error()));
    if (!*recorded || fs::path((*recorded)->xpkg_path) != checkout)
      return std::unexpected(MarketplaceError{
          Kind::Other, "refused: " + checkout.string() + " exists and was not installed by the marketplace"});
  }
  if (kind == fs::file_type::directory) {
    auto pulled = installer_run(installer_git(options, {"pull", "--ff-only"}), checkout, options);
    if (!pulled) return std::unexpected(MarketplaceError{Kind::Other, "git pull failed: " + pulled.error()});
    if (!pulled->status) return std::unexpected(MarketplaceError{Kind::Other, "git pull failed: " + pulled->limit_text});
    if (pulled->status->success()) {
      if (auto deps = installer_dependencies(checkout, entry.package_id, options); !deps)
        return std::unexpected(deps.error());
      return checkout;
    }
  }
  // A checkout that will not fast-forward, or anything but a directory (a
  // link is never pulled through), is replaced by a fresh clone made beside
  // it: until the new one is complete the old one stays where it is.
  auto staging = InstallerStaging::create(*extensions, entry.package_id);
  if (!staging) return std::unexpected(staging.error());
  const fs::path fresh = staging->dir() / "checkout";
  auto cloned =
      installer_run(installer_git(options, {"clone", "--depth", "1", "--", entry.repository_url, fresh.string()}),
                    std::nullopt, options);
  if (!cloned) return std::unexpected(MarketplaceError{Kind::Other, "git clone failed: " + cloned.error()});
  if (!cloned->status) return std::unexpected(MarketplaceError{Kind::Other, "git clone failed: " + cloned->limit_text});
  if (!cloned->status->success())
    return std::unexpected(
        MarketplaceError{Kind::DownloadFailed, "git clone exited with " + installer_status_text(*cloned->status)});
  if (auto deps = installer_dependencies(fresh, entry.package_id, options); !deps) return std::unexpected(deps.error());
  if (auto swapped = installer_swap_in(fresh, checkout, *staging); !swapped)
    return std::unexpected(swapped.error());
  return checkout;
}

std::expected<fs::path, MarketplaceError> installer_download(const MarketplaceCatalogEntry& entry,
                                                            const fs::path& data_dir,
                                                            const MarketplaceOptions& options) {
  const fs::path packages = data_dir / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) return std::unexpected(installer_io(ec));
  if (!utils::http::secure_address(entry.download_url, options.allow_loopback_http))
    return std::unexpected(MarketplaceError{Kind::Other, "download address must use https"});
  utils::http::Request request;
  request.url = entry.download_url;
  request.timeout = options.download_limit;
  request.max_body_bytes = options.package_max_bytes;
  auto response = utils::http::Client().send(request, utils::http::TransferOptions{.follow_redirects = true});
  if (!response) return std::unexpected(MarketplaceError{Kind::Http, response.error().text()});
  if (response->status < 200 || response->status > 299)
    return std::unexpected(MarketplaceError{Kind::DownloadFailed, "download returned HTTP " + response->status_text()});
  // Written beside and renamed: a failed write leaves no package file.
  const fs::path file = packages / (entry.package_id + "-" + entry.version + ".xpkg");
  if (auto written = utils::replace_file(file, response->body); !written)
    return std::unexpected(installer_io(written.error().code()));
  return file;
}

}  // namespace

std::expected<db::models::MarketplaceInstallResult, MarketplaceError> MarketplaceService::install_extension(
    const db::Pool& pool, std::string_view package_id, const fs::path& data_dir, const MarketplaceOptions& options) {
  auto found = MarketplaceCatalogEntry::find_by_id(pool, package_id);
  if (!found) return std::unexpected(installer_database(found.error()));
  if (!*found) return std::unexpected(MarketplaceError{Kind::PackageNotFound, std::string(package_id)});
  const MarketplaceCatalogEntry& entry = **found;
  const bool repository = entry.open_source != 0 && !entry.repository_url.empty();
  if (!installer_file_name_ok(entry.package_id))
    return std::unexpected(MarketplaceError{Kind::Other, "package id is not a usable file name: " + entry.package_id});
  if (!repository && !installer_file_name_ok(entry.version))
    return std::unexpected(MarketplaceError{Kind::Other, "package version is not a usable file name: " + entry.version});

  auto previous = MarketplaceInstalledSkill::find_by_id(pool, entry.package_id);
  if (!previous) return std::unexpected(installer_database(previous.error()));
  auto placed =
      repository ? installer_checkout(pool, entry, options) : installer_download(entry, data_dir, options);
  if (!placed) return std::unexpected(placed.error());
  const std::string path = utils::utf8_lossy(placed->native());
  auto recorded = MarketplaceInstalledSkill::insert(pool, entry.package_id, entry.version, path,
                                                    repository ? entry.repository_url : entry.download_url);
  if (!recorded) return std::unexpected(installer_database(recorded.error()));
  // An update's earlier package file goes once the new one is recorded.
  if (*previous && (*previous)->xpkg_path != path && utils::assert_removable_below((*previous)->xpkg_path, data_dir / "packages"))
    (void)installer_remove_below((*previous)->xpkg_path, data_dir / "packages");
  return db::models::MarketplaceInstallResult{entry.package_id, entry.version, path};
}

std::expected<void, MarketplaceError> MarketplaceService::uninstall_package(const db::Pool& pool,
                                                                           std::string_view package_id,
                                                                           bool delete_data, const fs::path& data_dir) {
  auto installed = MarketplaceInstalledSkill::find_by_id(pool, package_id);
  if (!installed) return std::unexpected(installer_database(installed.error()));
  if (!*installed) return std::unexpected(MarketplaceError{Kind::NotInstalled, std::string(package_id)});
  if (!installer_file_name_ok(package_id))
    return std::unexpected(
        MarketplaceError{Kind::Other, "package id is not a usable file name: " + std::string(package_id)});

  const fs::path placed = (*installed)->xpkg_path;
  std::error_code ec;
  if (fs::symlink_status(placed, ec).type() != fs::file_type::not_found && !ec) {
    // A checkout lives in the extensions directory, a package file in the packages directory.
    auto extensions = installer_extensions_dir();
    auto removed = extensions && utils::assert_removable_below(placed, *extensions)
                       ? installer_remove_below(placed, *extensions)
                       : installer_remove_below(placed, data_dir / "packages");
    if (!removed) return std::unexpected(removed.error());
  }
  if (auto deleted = MarketplaceInstalledSkill::delete_(pool, package_id); !deleted)
    return std::unexpected(installer_database(deleted.error()));
  if (!delete_data) return {};

  // The skill's data, the package id taken as its skill id; each step may fail alone.
  if (auto keys = db::models::SkillStorage::list_keys(pool, package_id))
    for (const auto& key : *keys) (void)db::models::SkillStorage::delete_(pool, package_id, key);
  (void)db::models::SkillPersonalization::delete_(pool, package_id, "local");
  // Before the row: its deletion takes the account rows that name the tokens.
  (void)db::models::delete_skill_account_tokens(pool, package_id);
  (void)db::models::SkillConfig::delete_(pool, package_id);
  fs::remove(data_dir / "skill-databases" / (std::string(package_id) + ".sqlite"), ec);
  return {};
}

}  // namespace zq::services::marketplace
