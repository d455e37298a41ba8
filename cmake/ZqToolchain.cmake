# Compiler cache and linker, chosen once for every build of the project.

# One ccache directory for every build tree, whether the test command, CI or a
# hand-run `cmake --build` drives it: a CI run in a fresh clone then reuses the
# objects the developer's own test run made. The settings ride in the launcher
# so a build started by hand hashes exactly as the scripts' builds do. Base dir
# and no-hash-dir make hits independent of where the clone lives; the
# sloppiness is what ccache needs to cache objects built on precompiled headers.
# Include-file times stay checked: with several checkouts sharing the cache, a
# header edited during a compile must not yield an entry under its new content.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(_cache_home $ENV{XDG_CACHE_HOME})
  else()
    set(_cache_home $ENV{HOME}/.cache)
  endif()
  set(ZQ_CCACHE_DIR ${_cache_home}/zelqo-ccache CACHE PATH "Compiler cache shared by every build tree")
  # Holds the test and the release configuration twice over.
  set(ZQ_CCACHE_SIZE 8G CACHE STRING "Size limit of the compiler cache")
  set(_launcher ${CMAKE_COMMAND} -E env
    CCACHE_DIR=${ZQ_CCACHE_DIR} CCACHE_MAXSIZE=${ZQ_CCACHE_SIZE}
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros
    sh ${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# Linking the sanitized test binaries takes a large share of a build: use the
# fastest linker Debian has that handles them (scripts/setup.sh installs it).
include(CheckLinkerFlag)
foreach(_ld mold lld)
  check_linker_flag(CXX -fuse-ld=${_ld} ZQ_HAVE_LINKER_${_ld})
  if(ZQ_HAVE_LINKER_${_ld})
    add_link_options(-fuse-ld=${_ld})
    # Start-up code (.text.startup) and cold code (.text.unlikely) each in one
    # place, as GNU ld lays them out: otherwise every unit's static
    # initialisers and error paths sit among its hot code, and a start touches
    # pages all over the program.
    add_link_options(-Wl,-z,keep-text-section-prefix)
    break()
  endif()
endforeach()

# An optimised program's start runs a few thousand of its functions, spread
# over all its code, and the kernel maps 64 KiB around each one it runs: an
# idle backend held most of its code. Each function in a section of its own
# lets the program's link lay the ones a start runs side by side
# (zq_startup_layout); a missing linker only costs that memory.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-ffunction-sections)
endif()
check_linker_flag(CXX "-fuse-ld=lld;-Wl,--symbol-ordering-file=${CMAKE_CURRENT_LIST_DIR}/startup-functions.txt"
                  ZQ_HAVE_SYMBOL_ORDERING)
function(zq_startup_layout target)
  if(ZQ_HAVE_SYMBOL_ORDERING AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(_order ${CMAKE_SOURCE_DIR}/cmake/startup-functions.txt)
    # Functions renamed since the list was written are only left unplaced.
    target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${_order}
                        -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_order})
  endif()
endfunction()

# The static libraries only feed the project's own links: thin archives name
# their objects instead of copying them, which keeps a sanitized build tree
# gigabytes smaller on machines whose disk is short.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
