/*
 * Stores images from multipart uploads and answers with their records, bytes or metadata. Both
 * upload routes end in process_image_upload; serving and info share load_image, which gives either
 * a row or a finished answer. The handlers check path and query input first, run store and
 * database calls on the blocking pool, then turn a failure into a response. The pool lambdas
 * capture by reference, so a handler must await the work before any local it uses goes away.
 */
#include "server/routes/images.h"

#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/http/multipart.h"
#include "server/http/static_files.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "server/routes/served_file_headers.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include <cerrno>

namespace zq::server::routes::images {

using boost::asio::awaitable;
using db::DbError;
using db::models::Image;
using services::image::ImageError;
using services::image::kMaxImageBytes;
using services::image::kTaskImagesDir;

namespace {

// Room for an image of the largest accepted size with its multipart framing,
// and beyond: an over-limit image reaches the handler and is refused there
// as too large, rather than by the connection.
constexpr std::size_t kUploadBodyLimit = 2 * kMaxImageBytes;
// With the slash, so that a directory whose name merely begins the same way does not match.
const std::string kMetadataPrefix = std::string(kTaskImagesDir) + "/";

http::Response envelope_error(unsigned status, std::string_view message) {
  return http::Response::json(status, utils::json::to_json(utils::ApiResponse<utils::Unit>::error(message)));
}

// Without a task the image passes straight through. With one this calls the database, so it
// belongs inside a blocking job.
std::expected<Image, ApiError> link_and_track(const AppState& state, const Image& image,
                                              const std::optional<utils::Uuid>& task_id) {
  if (task_id)
    if (auto linked = Image::associate_with_task(state.db.pool(), *task_id, {image.id}); !linked)
      return std::unexpected(ApiError(linked.error()));
  return image;
}

}  // namespace

// Nothing is stored until the body has been parsed and the file name checked, and analytics hears
// only of an image that was both stored and, where a task was given, linked.
awaitable<std::expected<Image, http::Response>> process_image_upload(const AppState& state, http::Request& req,
                                                                     std::optional<utils::Uuid> task_id) {
  auto fields = http::read_multipart(req);
  if (!fields) {
    // This failure is told apart by the wording of its message: if the parser's text changes, the
    // answer becomes the ApiError one instead of a plain-text 400.
    if (fields.error().message.starts_with("Invalid `boundary`"))
      co_return std::unexpected(http::Response::text(400, fields.error().message));
    co_return std::unexpected(ApiError(fields.error()).into_response());
  }
  // The first match in body order wins, whichever of the two names it has; later matches are
  // ignored.
  auto field = std::ranges::find_if(*fields, [](const auto& f) { return f.name == "image" || f.name == "file"; });
  // A body with neither field gives the 404 "Image not found.", the same answer as an unknown
  // image id.
  if (field == fields->end()) co_return std::unexpected(image_error_response(ImageError(ImageError::NotFound{})));
  // A part sent without a file name goes on as image.png, which is also what the record then shows
  // as its original name.
  const std::string file_name = field->file_name.value_or("image.png");
  // Refused here, before the name reaches the store or the database.
  if (auto refusal = refuse_nul({{"filename", file_name}})) co_return std::unexpected(std::move(*refusal));

  // Storing and linking share one trip to the pool. The variant keeps their errors apart, because
  // each kind is turned into a response in its own way below.
  auto op = blocking([&]() -> std::expected<Image, std::variant<ImageError, ApiError>> {
    auto stored = state.images->store_image(field->data, file_name);
    if (!stored) return std::unexpected(stored.error());
    auto linked = link_and_track(state, *stored, task_id);
    if (!linked) return std::unexpected(linked.error());
    return std::move(*linked);
  });
  auto image = co_await std::move(op);
  if (!image) {
    if (auto* e = std::get_if<ImageError>(&image.error())) co_return std::unexpected(image_error_response(*e));
    co_return std::unexpected(std::get<ApiError>(image.error()).into_response());
  }
  // A missing MIME type or task is sent as null, so the event has the same keys each time.
  state.analytics.track_if_analytics_allowed(
      "image_uploaded", {{"image_id", image->id.to_string()},
                         {"size_bytes", image->size_bytes},
                         {"mime_type", image->mime_type ? nlohmann::ordered_json(*image->mime_type) : nullptr},
                         {"task_id", task_id ? nlohmann::ordered_json(task_id->to_string()) : nullptr}});
  co_return std::move(*image);
}

namespace {

awaitable<http::Response> uploaded_image_reply(const AppState& state, http::Request& req,
                                               std::optional<utils::Uuid> task_id) {
  auto uploading = process_image_upload(state, req, task_id);
  auto image = co_await std::move(uploading);
  if (!image) co_return std::move(image.error());
  co_return ok(ImageResponse::from_image(*image));
}

awaitable<http::Response> upload_image(const AppState& state, http::Request& req) {
  co_return co_await uploaded_image_reply(state, req, std::nullopt);
}

// The task is looked up before the multipart body is parsed, so an upload for an unknown task
// stores nothing.
awaitable<http::Response> upload_task_image(const AppState& state, http::Request& req) {
  auto task_id = http::path_uuid(req, "task_id");
  if (!task_id) co_return std::move(task_id.error());
  auto op = blocking([&] { return db::models::Task::find_by_id(state.db.pool(), *task_id); });
  auto task = co_await std::move(op);
  // Two levels to unwrap: the outer one fails when the query does, the inner one is empty when the
  // query ran and found no row. The image lookups here have the same shape.
  if (!task) co_return ApiError(task.error()).into_response();
  if (!*task) co_return ApiError::not_found("Task not found.").into_response();
  co_return co_await uploaded_image_reply(state, req, *task_id);
}

// The row of the path's image id, or the answer to give instead.
awaitable<std::expected<Image, http::Response>> load_image(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto op = blocking([&] { return state.images->get_image(*id); });
  auto row = co_await std::move(op);
  if (!row) co_return std::unexpected(image_error_response(row.error()));
  if (!*row) co_return std::unexpected(image_error_response(ImageError(ImageError::NotFound{})));
  co_return std::move(**row);
}

awaitable<http::Response> serve_image(const AppState& state, http::Request& req) {
  auto loading = load_image(state, req);
  auto image = co_await std::move(loading);
  if (!image) co_return std::move(image.error());
  // nullopt means that the row exists but the service has no file for it. That is answered as an
  // I/O error, apart from the 404 of a missing row.
  auto op = blocking([&]() -> std::optional<http::Response> {
    auto file = state.images->stored_file(*image);
    if (!file) return std::nullopt;
    // The request goes along because the answer depends on its headers: `Range: bytes=1-3` yields
    // a 206 with three bytes.
    return http::serve_file(req, *file);
  });
  auto served = co_await std::move(op);
  if (!served) co_return ApiError::io(std::make_error_code(std::errc::no_such_file_or_directory)).into_response();

  const std::string type = image->mime_type.value_or("application/octet-stream");
  auto& headers = served->headers;
  // A 416 carries none of the image's bytes, so it is not labelled with the image's type.
  if (served->status != 416) headers.set("Content-Type", type);
  // 365 days in seconds (365 * 86400).
  headers.set("Cache-Control", "public, max-age=31536000");
  // Gets the same type that is announced above, so a row without a MIME type is guarded as
  // application/octet-stream.
  add_served_file_guards(headers, type, image->file_path);
  co_return std::move(*served);
}

awaitable<http::Response> get_image_info(const AppState& state, http::Request& req) {
  auto loading = load_image(state, req);
  auto image = co_await std::move(loading);
  if (!image) co_return std::move(image.error());
  // A native path may hold bytes that are not UTF-8, which a JSON string cannot carry, hence the
  // lossy conversion.
  co_return ok(ImageInfoResponse{image->id, utils::utf8_lossy(state.images->get_absolute_path(*image).native()),
                                 image->original_name, image->mime_type, image->size_bytes});
}

awaitable<http::Response> delete_image(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return state.images->delete_image(*id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return image_error_response(deleted.error());
  co_return ok(utils::Unit{});
}

// The task itself is not looked up: when the query finds no rows the answer is an empty list, not
// a 404.
awaitable<http::Response> get_task_images(const AppState& state, http::Request& req) {
  auto task_id = http::path_uuid(req, "task_id");
  if (!task_id) co_return std::move(task_id.error());
  auto op = blocking([&] { return Image::find_by_task_id(state.db.pool(), *task_id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  std::vector<ImageResponse> out;
  for (const auto& row : *rows) out.push_back(ImageResponse::from_image(row));
  co_return ok(std::move(out));
}

// A reference that leads nowhere is no error here. A foreign prefix, an unknown name and an image
// of another task all give the same ok answer, with `exists` false and the path echoed; errors are
// kept for bad input and failed queries.
awaitable<http::Response> get_task_image_metadata(const AppState& state, http::Request& req) {
  auto task_id = http::path_uuid(req, "task_id");
  if (!task_id) co_return std::move(task_id.error());
  auto q = http::query<ImageMetadataQuery>(req);
  if (!q) co_return std::move(q.error());
  if (auto refusal = refuse_nul({{"path", q->path}})) co_return std::move(*refusal);
  ImageMetadata missing{.exists = false, .file_name = {}, .path = q->path, .size_bytes = {}, .format = {}, .proxy_url = {}};
  // Decided without the database. `.zelqo-images/../x` fails on the dots and `.zelqo-images/`
  // alone on its length, since no name is left. Two dots in a row are refused anywhere, so
  // `a..b.png` counts as missing too.
  if (!q->path.starts_with(kMetadataPrefix) || q->path.find("..") != std::string::npos ||
      q->path.size() == kMetadataPrefix.size())
    co_return ok(missing);
  const std::string stored_name = q->path.substr(kMetadataPrefix.size());
  auto op = blocking([&]() -> std::expected<std::optional<Image>, DbError> {
    auto row = Image::find_by_file_path(state.db.pool(), stored_name);
    if (!row || !*row) return row;
    auto linked = Image::is_associated_with_task(state.db.pool(), *task_id, (*row)->id);
    if (!linked) return std::unexpected(linked.error());
    // An image that exists but is not linked to this task becomes nullopt, just like an unknown
    // name.
    return *linked ? std::move(*row) : std::nullopt;
  });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  if (!*row) co_return ok(missing);
  std::optional<std::string> format;
  // Takes the text after the last dot: `x_s.PNG` gives `png`. A name whose only dot comes first
  // (`.png`) or last (`name.`) has no format, nor has one without a dot.
  if (auto dot = stored_name.find_last_of('.'); dot != std::string::npos && dot > 0 && dot + 1 < stored_name.size())
    format = utils::to_lower_unicode(stored_name.substr(dot + 1));
  co_return ok(ImageMetadata{.exists = true,
                             .file_name = (*row)->original_name,
                             .path = q->path,
                             .size_bytes = (*row)->size_bytes,
                             .format = format,
                             .proxy_url = fmt::format("/api/images/{}/file", (*row)->id.to_string())});
}

}  // namespace

// The row holds the bare stored name. Putting the directory in front gives the form that the
// metadata route accepts as its `path`.
ImageResponse ImageResponse::from_image(const Image& image) {
  return {image.id,        fmt::format("{}/{}", kTaskImagesDir, image.file_path),
          image.original_name, image.mime_type, image.size_bytes, image.hash, image.created_at, image.updated_at};
}

// Kinds not named here end in a generic 500, with the detail in the log and not in the answer.
http::Response image_error_response(const ImageError& error) {
  // One MB in the message is 1048576 bytes, so a limit of 20971520 reads 20.0. With one decimal,
  // an image a single byte over the limit reads 20.0 as well.
  constexpr double kMiB = 1048576.0;
  if (std::holds_alternative<ImageError::NotFound>(error.kind)) return envelope_error(404, "Image not found.");
  if (std::holds_alternative<ImageError::InvalidFormat>(error.kind))
    return envelope_error(400,
                          "This file type is not supported. Please upload an image file (PNG, JPG, GIF, WebP, or BMP).");
  if (std::holds_alternative<ImageError::LinkedImagesDir>(error.kind))
    return envelope_error(400, std::string("The attempt's ") + std::string(services::image::kTaskImagesDir) +
                                   " directory is a symbolic link or lies outside its worktree.");
  if (auto* big = std::get_if<ImageError::TooLarge>(&error.kind))
    return envelope_error(413, fmt::format("This image is too large ({:.1f} MB). Maximum file size is {:.1f} MB.",
                                           static_cast<double>(big->size) / kMiB, static_cast<double>(big->max) / kMiB));
  spdlog::error("request failed (Image): {}", error.to_string());
  return envelope_error(500, "Failed to process image. Please try again.");
}

http::RouteOptions upload_route_options() { return {.body_limit = kUploadBodyLimit}; }

http::Router router(const AppState& state) {
  // Goes to the two POST routes only; the others keep the router's default options.
  const http::RouteOptions upload = upload_route_options();
  http::Router r;
  r.post("/upload", bind<upload_image>(state), upload)
      .get("/{id}/file", bind<serve_image>(state))
      .get("/{id}/info", bind<get_image_info>(state))
      .del("/{id}", bind<delete_image>(state))
      .get("/task/{task_id}", bind<get_task_images>(state))
      .get("/task/{task_id}/metadata", bind<get_task_image_metadata>(state))
      .post("/task/{task_id}/upload", bind<upload_task_image>(state), upload);
  return r;
}

}  // namespace zq::server::routes::images
