/*
 * Stores and loads scratches, turning raw rows into typed records. The queries that return a
 * scratch fetch a ScratchRow and pass it through try_from, which parses the payload and compares
 * its kind with the stored column; the `converted` overloads carry database and conversion errors
 * into one ScratchError. Writes take the same path through RETURNING, so a caller gets the row as
 * the database holds it.
 */
#include "db/models/scratch.h"

#include <fmt/format.h>

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// A macro rather than a constant, so that it joins the neighbouring SQL literals at compile time.
// The names match the fields of ScratchRow.
#define SCRATCH_COLUMNS "id, scratch_type, payload, created_at, updated_at"

namespace {

// No row is a success holding nullopt; a row that does not convert is an error, so callers can
// tell the two apart.
std::expected<std::optional<Scratch>, ScratchError> converted(std::expected<std::optional<ScratchRow>, DbError> row) {
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto scratch = Scratch::try_from(**row);
  if (!scratch) return std::unexpected(std::move(scratch.error()));
  return std::move(*scratch);
}

std::expected<Scratch, ScratchError> converted(std::expected<ScratchRow, DbError> row) {
  if (!row) return std::unexpected(std::move(row.error()));
  return Scratch::try_from(*row);
}

}  // namespace

std::string_view to_string(ScratchType type) { return utils::json::enum_to_text(type); }

std::optional<ScratchType> scratch_type_from_text(std::string_view text) {
  return utils::json::enum_from_text<ScratchType>(text);
}

std::string ScratchError::to_string() const {
  if (const auto* json = std::get_if<Json>(&value)) return json->text;
  if (const auto* sql = std::get_if<DbError>(&value)) return sql->to_string();
  // The other two alternatives are ruled out above, so this std::get finds its type; a new
  // alternative needs its own branch before it.
  const auto& m = std::get<TypeMismatch>(value);
  return fmt::format("Scratch type mismatch: expected '{}' but got '{}'", m.expected, m.actual);
}

std::expected<void, ScratchError> ScratchPayload::validate_type(ScratchType expected) const {
  if (scratch_type() == expected) return {};
  return std::unexpected(
      ScratchError::TypeMismatch{std::string(to_string(expected)), std::string(to_string(scratch_type()))});
}

std::expected<Scratch, ScratchError> Scratch::try_from(const ScratchRow& row) {
  // The payload is parsed before the kind is looked at, so a row with both broken reports the Json
  // error.
  auto payload = utils::json::from_json<ScratchPayload>(row.payload);
  if (!payload) return std::unexpected(ScratchError::Json{payload.error().to_string()});
  const auto stored = scratch_type_from_text(row.scratch_type);
  // A stored "draft_task" over a DRAFT_TASK payload ends here: expected 'draft_task' but got
  // 'DRAFT_TASK'.
  if (!stored)
    return std::unexpected(
        ScratchError::TypeMismatch{row.scratch_type, std::string(to_string(payload->scratch_type()))});
  if (auto valid = payload->validate_type(*stored); !valid) return std::unexpected(std::move(valid.error()));
  return Scratch{row.id, std::move(*payload), row.created_at, row.updated_at};
}

std::expected<std::vector<Scratch>, ScratchError> Scratch::find_all(Executor ex) {
  auto rows = fetch_all<ScratchRow>(ex, "SELECT " SCRATCH_COLUMNS " FROM scratch ORDER BY created_at DESC");
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Scratch> out;
  out.reserve(rows->size());
  // One unreadable row must not hide the rest of the list; find_by_id returns the error for that
  // same row.
  for (const auto& row : *rows)
    if (auto scratch = try_from(row)) out.push_back(std::move(*scratch));
  return out;
}

std::expected<std::optional<Scratch>, ScratchError> Scratch::find_by_id(Executor ex, const utils::Uuid& id,
                                                                        ScratchType type) {
  return converted(fetch_optional<ScratchRow>(
      ex, "SELECT " SCRATCH_COLUMNS " FROM scratch WHERE id = ? AND scratch_type = ?", id, to_string(type)));
}

std::expected<std::optional<Scratch>, ScratchError> Scratch::find_by_rowid(Executor ex, std::int64_t rowid) {
  return converted(fetch_optional<ScratchRow>(ex, "SELECT " SCRATCH_COLUMNS " FROM scratch WHERE rowid = ?", rowid));
}

std::expected<Scratch, ScratchError> Scratch::create(Executor ex, const utils::Uuid& id, const CreateScratch& data) {
  // The column is derived from the payload, so the two cannot disagree in a row made here.
  return converted(fetch_one<ScratchRow>(
      ex, "INSERT INTO scratch (id, scratch_type, payload) VALUES (?, ?, ?) RETURNING " SCRATCH_COLUMNS, id,
      to_string(data.payload.scratch_type()), utils::json::to_json(data.payload)));
}

std::expected<Scratch, ScratchError> Scratch::update(Executor ex, const utils::Uuid& id, ScratchType type,
                                                     const UpdateScratch& data) {
  // On a conflict `excluded.payload` is the value the insert tried to store; created_at is not in
  // the SET list and keeps its first value.
  return converted(fetch_one<ScratchRow>(ex,
                                         "INSERT INTO scratch (id, scratch_type, payload) VALUES (?, ?, ?)"
                                         " ON CONFLICT(id, scratch_type) DO UPDATE SET payload = excluded.payload,"
                                         " updated_at = " ZQ_SQL_NOW_MS " RETURNING " SCRATCH_COLUMNS,
                                         id, to_string(type), utils::json::to_json(data.payload)));
}

std::expected<std::int64_t, DbError> Scratch::delete_(Executor ex, const utils::Uuid& id, ScratchType type) {
  // Scratches of other kinds under the same id stay.
  return execute(ex, "DELETE FROM scratch WHERE id = ? AND scratch_type = ?", id, to_string(type));
}

}  // namespace zq::db::models
