# The tree-sitter grammars: generated C sources from the npm packages pinned in
# scripts/grammars.lock, fetched by scripts/fetch-grammars.sh into a cache
# outside the work tree, compiled as one static library `zq_grammars` over
# Debian's tree-sitter runtime (PkgConfig::TREE_SITTER).
#
# Generated code: it is built without the project's warnings, warnings-as-errors
# and sanitizers, at one optimisation level for every build type. Measured on
# one core over all thirteen grammars: -O0 compiles in 11.3 s, -O1 in 12.3 s,
# -O2 in 14.1 s; parsing a 480 kB C++ text takes 15% longer at -O0 and 7%
# longer at -O1 than at -O2 (most of the time is in the runtime). The objects
# come from ccache once built, so -O2.

pkg_check_modules(TREE_SITTER REQUIRED IMPORTED_TARGET tree-sitter)

if(DEFINED ENV{ZQ_GRAMMAR_CACHE})
  set(_zq_grammar_default $ENV{ZQ_GRAMMAR_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_zq_grammar_default $ENV{XDG_CACHE_HOME}/zelqo/grammars)
else()
  set(_zq_grammar_default $ENV{HOME}/.cache/zelqo/grammars)
endif()
set(ZQ_GRAMMAR_DIR ${_zq_grammar_default} CACHE PATH "Where scripts/fetch-grammars.sh unpacked the grammar packages")
set(ZQ_GRAMMAR_OPT -O2 CACHE STRING "Optimisation level of the generated grammar sources")
# The runtime's language ABI; a grammar generated for another one is refused here.
set(_zq_grammar_abi 14)

set(_zq_lock ${CMAKE_SOURCE_DIR}/scripts/grammars.lock)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zq_lock})
file(STRINGS ${_zq_lock} _zq_pins REGEX "^tree-sitter-")
set(_zq_grammar_sources "")
set(_zq_grammar_includes "")
foreach(_pin IN LISTS _zq_pins)
  string(REGEX MATCH "^([^ ]+) ([^ ]+)" _ ${_pin})
  set(_name ${CMAKE_MATCH_1})
  set(_dir ${ZQ_GRAMMAR_DIR}/${CMAKE_MATCH_1}-${CMAKE_MATCH_2})
  # tree-sitter-typescript holds two grammars; TSX (a superset) parses .ts too.
  if(_name STREQUAL "tree-sitter-typescript")
    set(_src ${_dir}/tsx/src)
  else()
    set(_src ${_dir}/src)
  endif()
  if(NOT EXISTS ${_src}/parser.c)
    message(FATAL_ERROR "grammar ${_name}: ${_src}/parser.c is missing; run scripts/fetch-grammars.sh")
  endif()
  file(STRINGS ${_src}/parser.c _version REGEX "^#define LANGUAGE_VERSION [0-9]+")
  if(NOT _version STREQUAL "#define LANGUAGE_VERSION ${_zq_grammar_abi}")
    message(FATAL_ERROR "grammar ${_name}: parser.c has '${_version}', the tree-sitter runtime needs LANGUAGE_VERSION ${_zq_grammar_abi}")
  endif()
  list(APPEND _zq_grammar_sources ${_src}/parser.c)
  if(EXISTS ${_src}/scanner.c)
    list(APPEND _zq_grammar_sources ${_src}/scanner.c)
  endif()
  # Each grammar's own headers (tree_sitter/parser.h, tag.h) beside its sources.
  set_source_files_properties(${_src}/parser.c ${_src}/scanner.c PROPERTIES INCLUDE_DIRECTORIES ${_src})
endforeach()

add_library(zq_grammars STATIC ${_zq_grammar_sources})
# Replaces, not extends, the directory's options: no -Wall, -Werror or
# sanitizers, and no debug information for tables nobody steps through.
set_property(TARGET zq_grammars PROPERTY COMPILE_OPTIONS ${ZQ_GRAMMAR_OPT} -g0 -w)
set_property(TARGET zq_grammars PROPERTY C_STANDARD 11)
target_link_libraries(zq_grammars PUBLIC PkgConfig::TREE_SITTER)
