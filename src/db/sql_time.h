// The database's "now" in its stored text form, UTC with milliseconds
// ("2026-02-21 10:00:00.123"). SQLite 3.40 has no subsec modifier, so this is
// the one spelling used wherever a statement needs that time. A macro so that it
// joins string literals: "UPDATE tags SET updated_at = " ZQ_SQL_NOW_MS " WHERE …".
#pragma once

#define ZQ_SQL_NOW_MS "strftime('%Y-%m-%d %H:%M:%f','now')"
