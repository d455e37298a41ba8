# Compiles every file under a directory into the program as a table of
# {name, bytes} sorted by name: `zq::embedded::<name>()` returns it (see
# src/utils/fs/embedded_files.h). Run with -P, this file writes that table.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "Nothing to embed in ${DIR}")
  endif()
  set(arrays "")
  set(entries "")
  set(i 0)
  foreach(f IN LISTS files)
    if(f MATCHES "[\"\\\\]")
      message(FATAL_ERROR "Cannot embed a file whose name holds a quote or backslash: ${f}")
    endif()
    file(READ "${DIR}/${f}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    if(size EQUAL 0)
      set(hex "00")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(APPEND arrays "constexpr unsigned char k${i}[] = {${hex}};\n")
    string(APPEND entries "      {\"${f}\", {k${i}, ${size}}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(WRITE "${OUT}.tmp"
    "// Generated at build time by cmake/ZqEmbed.cmake; do not edit.\n"
    "#include \"utils/fs/embedded_files.h\"\n\n"
    "namespace {\n${arrays}}  // namespace\n\n"
    "namespace zq::embedded {\n"
    "std::span<const zq::utils::EmbeddedFile> ${NAME}() {\n"
    "  static constexpr zq::utils::EmbeddedFile kFiles[] = {\n${entries}  };\n"
    "  return kFiles;\n}\n"
    "}  // namespace zq::embedded\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(ZQ_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(zq_embed_files target name dir)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DNAME=${name} -DOUT=${out} -P ${ZQ_EMBED_SCRIPT}
    DEPENDS ${inputs} ${ZQ_EMBED_SCRIPT}
    COMMENT "Embedding ${dir}"
    VERBATIM)
  # Data only: compiled alone, without the precompiled headers.
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${out})
endfunction()
