// Image routes, nested at /images: uploads (alone or for a task), serving a
// stored file, its info, deleting it, a task's images and the metadata of a
// `.zelqo-images/` reference. Also the reply records the workspace image
// routes share. Stateless beyond AppState.
#pragma once

#include "db/models/image.h"
#include "server/app_state.h"
#include "server/http/router.h"
#include "services/files/image/image_error.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <optional>

namespace zq::server::routes::images {

struct ImageResponse {
  utils::Uuid id;
  std::string file_path;  // ".zelqo-images/<stored name>"
  std::string original_name;
  std::optional<std::string> mime_type;
  std::int64_t size_bytes = 0;
  std::string hash;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  static ImageResponse from_image(const db::models::Image& image);
};
BOOST_DESCRIBE_STRUCT(ImageResponse, (),
                      (id, file_path, original_name, mime_type, size_bytes, hash, created_at, updated_at))

struct ImageInfoResponse {
  utils::Uuid id;
  std::string absolute_path;
  std::string original_name;
  std::optional<std::string> mime_type;
  std::int64_t size_bytes = 0;
};
BOOST_DESCRIBE_STRUCT(ImageInfoResponse, (), (id, absolute_path, original_name, mime_type, size_bytes))

struct ImageMetadataQuery {
  std::string path;  // ".zelqo-images/<stored name>"
};
BOOST_DESCRIBE_STRUCT(ImageMetadataQuery, (), (path))

struct ImageMetadata {
  bool exists = false;
  std::optional<std::string> file_name;
  std::optional<std::string> path;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> format;
  std::optional<std::string> proxy_url;
};
BOOST_DESCRIBE_STRUCT(ImageMetadata, (), (exists, file_name, path, size_bytes, format, proxy_url))

// The upload steps every upload route shares: the first "image" or "file"
// field of the multipart body stored, linked to `task_id` when given and
// announced to analytics; the answer to give instead on failure.
boost::asio::awaitable<std::expected<db::models::Image, http::Response>> process_image_upload(
    const AppState& state, http::Request& req, std::optional<utils::Uuid> task_id);

// The body limit of the upload routes.
http::RouteOptions upload_route_options();

// The answer of an image failure: 404, 413, 400 or 500 in the error envelope.
http::Response image_error_response(const services::image::ImageError& error);

http::Router router(const AppState& state);

}  // namespace zq::server::routes::images
