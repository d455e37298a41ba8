/*
 * Turns the columns of a statement's current row into C++ values with strict type checks. A reader
 * that meets a wrong type or bad content records an error in the Row and returns nullopt instead
 * of throwing. Reading can go on after that, so whoever reads a row must look at its error before
 * using the values.
 */
#include "db/row.h"

#include <sqlite3.h>

namespace zq::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

int Row::column_count() const { return sqlite3_column_count(stmt_.raw()); }

// SQLite may return no name, for instance when memory runs out; the index then stands in, so an
// error message can still point at the column.
std::string Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_.raw(), index);
  return name != nullptr ? name : std::to_string(index);
}

bool Row::is_null(int index) const { return sqlite3_column_type(stmt_.raw(), index) == SQLITE_NULL; }

void Row::fail(int index, std::string_view reason) {
  // The first failure wins; later ones in the same row are ignored, so the message names the
  // column that went wrong first.
  if (error_) return;
  error_ = std::make_unique<DbError>(
      DbErrorKind::ColumnDecode,
      "error occurred while decoding column \"" + column_name(index) + "\": " + std::string(reason));
}

namespace {

// Checks the stored type before any value is fetched, because SQLite's column functions would
// otherwise convert silently, for example text "yes" to the integer 0. The default `also` of -1
// matches no SQLite type code.
bool check_type(Row& row, sqlite3_stmt* stmt, int index, int wanted, int also = -1) {
  int type = sqlite3_column_type(stmt, index);
  if (type == wanted || type == also) return true;
  if (type == SQLITE_NULL) {
    row.fail(index, "unexpected null");
  } else {
    row.fail(index, std::string("mismatched types; expected ") + type_name(wanted) + ", got " + type_name(type));
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> Row::read_int64(int index) {
  if (!check_type(*this, stmt_.raw(), index, SQLITE_INTEGER)) return std::nullopt;
  return sqlite3_column_int64(stmt_.raw(), index);
}

std::optional<double> Row::read_double(int index) {
  // Integers are accepted too, so a stored 3 reads as 3.0; the reverse is refused by read_int64().
  if (!check_type(*this, stmt_.raw(), index, SQLITE_FLOAT, SQLITE_INTEGER)) return std::nullopt;
  return sqlite3_column_double(stmt_.raw(), index);
}

std::optional<std::string_view> Row::read_text(int index) {
  if (!check_type(*this, stmt_.raw(), index, SQLITE_TEXT)) return std::nullopt;
  // The pointer is fetched before the length, the order SQLite advises. The view refers to
  // SQLite's own memory and ends with the next step, reset or finalize, so copy it to keep it.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.raw(), index));
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.raw(), index)));
}

std::optional<std::span<const std::uint8_t>> Row::read_blob(int index) {
  if (!check_type(*this, stmt_.raw(), index, SQLITE_BLOB)) return std::nullopt;
  // For an empty blob SQLite returns a null pointer with length 0, which makes a valid empty span.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.raw(), index));
  return std::span<const std::uint8_t>(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.raw(), index)));
}

std::optional<utils::Uuid> Row::read_uuid(int index) {
  auto blob = read_blob(index);
  // The type error is already recorded by read_blob(), so nothing is added here.
  if (!blob) return std::nullopt;
  auto id = utils::Uuid::from_bytes(*blob);
  if (!id) fail(index, "expected a 16-byte UUID, got " + std::to_string(blob->size()) + " bytes");
  return id;
}

std::optional<utils::Timestamp> Row::read_timestamp(int index) {
  auto text = read_text(index);
  if (!text) return std::nullopt;
  auto t = utils::parse_timestamp(*text);
  if (!t) fail(index, "invalid timestamp \"" + std::string(*text) + "\"");
  return t;
}

}  // namespace zq::db
