# Writes a C++ source holding every migration file of DIR, each as a byte array
# with the version and description taken from its name "<version>_<words>.sql".
# Run at build time: cmake -DDIR=… -DOUT=… -P embed_migrations.cmake
file(GLOB files "${DIR}/*.sql")
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  if(NOT name MATCHES "^([0-9]+)_([a-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file name must be <version>_<description>.sql: ${name}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kMigration${i}[] = {${bytes} 0};\n")
  string(APPEND entries "    {${version}LL, \"${description}\", {reinterpret_cast<const char*>(kMigration${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
if(i EQUAL 0)
  message(FATAL_ERROR "no migration files in ${DIR}")
endif()
file(WRITE "${OUT}.tmp" "// Generated from src/db/migrations; do not edit.
#include \"db/migrator.h\"

namespace zq::db {
namespace {
${arrays}
const Migration kMigrations[] = {
${entries}};
}  // namespace

std::span<const Migration> embedded_migrations() { return kMigrations; }

}  // namespace zq::db
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
