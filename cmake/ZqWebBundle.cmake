# The web-asset bundle: every file of a directory brotli-compressed (with the
# `brotli` program) into a build directory, embedded by ZqEmbed under its path,
# and the SHA-256 digests of its scripts ("'sha256-<base64>'") written as a
# table. Run with -P, this file does the compressing and the digests.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
  list(SORT files)
  file(REMOVE_RECURSE "${OUT_DIR}")
  set(digests "")
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  foreach(f IN LISTS files)
    get_filename_component(sub "${OUT_DIR}/${f}" DIRECTORY)
    file(MAKE_DIRECTORY "${sub}")
    execute_process(COMMAND "${BROTLI}" -q 11 -f -o "${OUT_DIR}/${f}" "${DIR}/${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "brotli failed on ${f}")
    endif()
    if(f MATCHES "\\.js$")
      file(SHA256 "${DIR}/${f}" hex)
      # Base64 of the 32 bytes: 10 groups of three bytes, then two bytes and one "=".
      set(b64 "")
      foreach(i RANGE 0 10)
        math(EXPR start "${i} * 6")
        if(i EQUAL 10)
          string(SUBSTRING "${hex}" ${start} 4 group)
          math(EXPR v "0x${group} << 2")
          set(n 3)
        else()
          string(SUBSTRING "${hex}" ${start} 6 group)
          math(EXPR v "0x${group}")
          set(n 4)
        endif()
        foreach(k RANGE 1 ${n})
          math(EXPR shift "(${n} - ${k}) * 6")
          math(EXPR idx "(${v} >> ${shift}) & 63")
          string(SUBSTRING "${alphabet}" ${idx} 1 c)
          string(APPEND b64 "${c}")
        endforeach()
      endforeach()
      string(APPEND digests "    {\"/${f}\", \"'sha256-${b64}='\"},\n")
    endif()
  endforeach()
  file(WRITE "${DIGESTS}.tmp"
    "// Generated at build time by cmake/ZqWebBundle.cmake; do not edit.\n"
    "#include \"desktop/web_assets.h\"\n\n"
    "namespace zq::desktop {\n"
    "std::span<const ScriptDigest> script_digests() {\n"
    "  static constexpr ScriptDigest kDigests[] = {\n${digests}    {\"\", \"\"}};\n"
    "  return std::span(kDigests).first(std::size(kDigests) - 1);\n}\n"
    "}  // namespace zq::desktop\n")
  file(RENAME "${DIGESTS}.tmp" "${DIGESTS}")
  return()
endif()

set(ZQ_WEB_BUNDLE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
find_program(ZQ_BROTLI brotli REQUIRED)

# Adds the bundle of `dir` to `target` as `zq::embedded::<name>()` and
# `zq::desktop::script_digests()`. `dir` is a build's output: `stamp` is the
# file its build touches and `producer` the target that builds it.
function(zq_web_bundle target name dir stamp producer)
  set(inputs ${stamp})
  add_dependencies(${target} ${producer})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_br)
  set(digests ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}_digests.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_br.stamp)
  add_custom_command(OUTPUT ${stamp} ${digests}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT_DIR=${out_dir} -DDIGESTS=${digests} -DBROTLI=${ZQ_BROTLI}
            -P ${ZQ_WEB_BUNDLE_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${ZQ_WEB_BUNDLE_SCRIPT}
    COMMENT "Compressing ${dir}"
    VERBATIM)
  set(table ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -DDIR=${out_dir} -DNAME=${name} -DOUT=${table} -P ${ZQ_EMBED_SCRIPT}
    DEPENDS ${stamp} ${ZQ_EMBED_SCRIPT}
    COMMENT "Embedding ${out_dir}"
    VERBATIM)
  set_source_files_properties(${table} ${digests} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${table} ${digests})
endfunction()
