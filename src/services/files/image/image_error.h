// ImageError: how an operation of the image service fails, with its display
// text. Plain value; thread-safe to copy.
#pragma once

#include "db/error.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace zq::services::image {

struct ImageError {
  struct Io {
    std::error_code code;
  };
  struct Database {
    db::DbError error;
  };
  struct InvalidFormat {};
  struct TooLarge {
    std::uint64_t size;
    std::uint64_t max;
  };
  struct NotFound {};
  struct ResponseBuildError {
    std::string text;
  };
  // A worktree's images directory that is a symbolic link, or that resolves
  // outside the worktree: never read or written through.
  struct LinkedImagesDir {};

  std::variant<Io, Database, InvalidFormat, TooLarge, NotFound, ResponseBuildError, LinkedImagesDir> kind;

  ImageError(std::error_code code) : kind(Io{code}) {}
  ImageError(db::DbError e) : kind(Database{std::move(e)}) {}
  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, ImageError>)
  ImageError(K k) : kind(std::move(k)) {}

  std::string to_string() const;
};

}  // namespace zq::services::image
