/*
 * Takes image uploads for a workspace, reports metadata about images in its working copy and
 * serves their bytes. The handlers take the workspace that the loading layer put among the
 * request's extensions and dereference it unchecked, so the routes must stay behind a loader. An
 * upload goes to the task's stored images first and is then copied into the working copy. Metadata
 * and serving run the other way: they ensure the workspace directory, derive the base and its
 * image directory, and resolve the requested name inside it. Database and file work runs through
 * blocking, and each result is awaited before the next step.
 */
#include "server/routes/task_attempts/images.h"

#include "db/models/task.h"
#include "db/models/workspace.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/images.h"
#include "server/routes/path_input.h"
#include "server/routes/served_file_headers.h"
#include "server/routes/task_attempts/workspace_base.h"
#include "services/files/image/image_service.h"
#include "utils/text/mime.h"
#include "utils/text/text.h"

namespace zq::server::routes::task_attempts::images {

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using db::models::Workspace;
using routes::images::ImageMetadata;
using routes::images::ImageMetadataQuery;
using routes::images::ImageResponse;
using routes::images::image_error_response;
using services::image::ImageError;
using services::image::kTaskImagesDir;

// The trailing slash matters twice: a sibling such as ".zelqo-images-old/x.png" fails the prefix
// test, and cutting the prefix off leaves a path relative to the image directory.
const std::string kAttemptImagePrefix = std::string(kTaskImagesDir) + "/";

http::Response attempt_image_not_found() { return image_error_response(ImageError(ImageError::NotFound{})); }

// The last component of a request path, trailing slashes ignored.
std::string_view last_component(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // returned. "sub/a.png" gives 3 + 1 = 4 and so "a.png"; a path of slashes alone gives an empty
  // view.
  return path.substr(path.find_last_of('/') + 1);
}

// The extension of the last component, nothing for none (".gitignore" has none).
std::optional<std::string> attempt_image_extension(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = name.find_last_of('.');
  // "a.tar.gz" yields "gz", while "name." has nothing after its dot and yields none.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// The task is looked up before the body is processed, so an upload for a vanished task stores
// nothing. The copy needs the stored image's id and therefore comes last; an error there is
// returned without undoing the stored image here.
awaitable<http::Response> upload_image(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto finding = blocking([&] { return db::models::Task::find_by_id(state.db.pool(), workspace.task_id); });
  auto task = co_await std::move(finding);
  if (!task) co_return ApiError(std::move(task.error())).into_response();
  if (!*task) co_return attempt_image_not_found();

  auto uploading = routes::images::process_image_upload(state, req, workspace.task_id);
  auto image = co_await std::move(uploading);
  if (!image) co_return std::move(image.error());
  const ImageResponse reply = ImageResponse::from_image(*image);

  auto ensuring = ensure_workspace_dir(state, workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return dir.error().into_response();
  auto copying = blocking([&] {
    return state.images->copy_image_ids_to_worktree(*dir, {image->id}, workspace.agent_working_dir);
  });
  if (auto copied = co_await std::move(copying); !copied) co_return image_error_response(copied.error());
  co_return ok(reply);
}

awaitable<http::Response> get_image_metadata(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto q = http::query<ImageMetadataQuery>(req);
  if (!q) co_return std::move(q.error());
  if (auto refusal = refuse_nul({{"path", q->path}})) co_return std::move(*refusal);
  const ImageMetadata missing{.exists = false, .file_name = {}, .path = q->path, .size_bytes = {}, .format = {},
                              .proxy_url = {}};
  // Decided on the text alone, before the workspace directory is ensured, so a refused path costs
  // no disk work. The ".." test is a plain substring search and also turns away a name like
  // "a..b.png".
  if (!q->path.starts_with(kAttemptImagePrefix) || q->path.find("..") != std::string::npos) co_return ok(missing);

  auto ensuring = ensure_workspace_dir(state, workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return dir.error().into_response();
  const auto base = workspace_base_dir(*dir, workspace);
  if (!base) co_return ok(missing);
  const auto images_dir = services::image::ImageService::images_dir_of(*base);
  // An unusable image directory is an error, unlike an absent file, which is a normal reply with
  // exists set to false.
  if (!images_dir) co_return image_error_response(images_dir.error());

  // Only what serve_image would hand out is reported: a link leading out of
  // the directory would otherwise tell the size of any file on the disk.
  auto reading = blocking([&]() -> std::optional<std::int64_t> {
    auto file = canonical_inside(*images_dir, q->path.substr(kAttemptImagePrefix.size()));
    std::error_code ec;
    // The error_code overloads report failures instead of throwing, so a file that disappears
    // between the two calls ends up as missing. A directory fails the regular-file test.
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    const auto size = fs::file_size(*file, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(size);
  });
  auto size = co_await std::move(reading);
  if (!size) co_return ok(missing);
  const std::string_view name = last_component(q->path);
  auto format = attempt_image_extension(q->path);
  // Only the format is lower-cased: "abc_x.PNG" reports "png" but keeps its file name, and its
  // proxy_url ends in "/images/file/abc_x.PNG".
  if (format) *format = utils::to_lower_unicode(*format);
  co_return ok(ImageMetadata{
      .exists = true,
      .file_name = name.empty() ? std::nullopt : std::optional<std::string>(name),
      .path = q->path,
      .size_bytes = *size,
      .format = std::move(format),
      .proxy_url = "/api/task-attempts/" + workspace.id.to_string() + "/images/file/" +
                   q->path.substr(kAttemptImagePrefix.size())});
}

awaitable<http::Response> serve_image(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  // The wildcard is the last parameter of the route, after the workspace id, so back() must stay
  // in step with the pattern in router().
  const std::string requested(req.params.back().second);
  if (requested.find("..") != std::string::npos) co_return attempt_image_not_found();
  auto ensuring = ensure_workspace_dir(state, workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return dir.error().into_response();
  const auto base = workspace_base_dir(*dir, workspace);
  if (!base) co_return attempt_image_not_found();
  const auto images_dir = services::image::ImageService::images_dir_of(*base);
  if (!images_dir) co_return image_error_response(images_dir.error());

  auto opening = blocking([&] { return open_file_inside(*images_dir, requested); });
  auto body = co_await std::move(opening);
  // Whatever kept the file from being opened, the answer is the same 404, so the client does not
  // learn the cause.
  if (!body) co_return attempt_image_not_found();

  std::string type = "application/octet-stream";
  if (auto ext = attempt_image_extension(requested))
    if (auto known = utils::mime_type_for_extension(*ext)) type = *known;
  http::Response r;
  r.headers.set("Content-Type", type);
  // 31536000 seconds are 365 days, during which a cache may reuse its copy without asking again.
  r.headers.set("Cache-Control", "public, max-age=31536000");
  const std::string_view name = last_component(requested);
  add_served_file_guards(r.headers, type, name.empty() ? std::string_view(requested) : name);
  r.body = std::move(*body);
  co_return r;
}

}  // namespace

// The file route has a wildcard besides the id and gets its own loader. Each group is layered
// before the merge, which keeps the two loaders apart.
http::Router router(const AppState& state) {
  http::Router loaded;
  loaded.get("/metadata", bind<get_image_metadata>(state))
      .post("/upload", bind<upload_image>(state), routes::images::upload_route_options());
  loaded.layer(middleware::load_workspace_middleware(state.db));
  http::Router files;
  files.get("/file/{*path}", bind<serve_image>(state));
  files.layer(middleware::load_workspace_with_wildcard(state.db));
  loaded.merge(std::move(files));
  return loaded;
}

}  // namespace zq::server::routes::task_attempts::images
