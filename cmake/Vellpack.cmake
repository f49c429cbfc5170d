# Installers are made from the engine executable and their parts by tools/vellpack.
find_program(LUAC52 luac5.2 REQUIRED)
find_program(PYTHON3 python3 REQUIRED)
set(VELLPACK "${CMAKE_SOURCE_DIR}/tools/vellpack")

# ravlo_installer(<name> CONFIG f.lua SCRIPT f.lua [UNINSTALL_SCRIPT f.lua] [PAYLOAD dir]
#                 [SKIN dir] [VERSION a.b.c.d] [OUTPUT_DIR dir] [DEPENDS target-or-file...])
# Makes <OUTPUT_DIR or current binary dir>/<name>.exe and a target <name> that builds it.
function(ravlo_installer name)
  cmake_parse_arguments(A "" "CONFIG;SCRIPT;UNINSTALL_SCRIPT;PAYLOAD;SKIN;VERSION;OUTPUT_DIR" "DEPENDS" ${ARGN})
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(out "${A_OUTPUT_DIR}/${name}.exe")
  set(args --engine $<TARGET_FILE:vellse_engine> --config "${A_CONFIG}" --script "${A_SCRIPT}")
  set(deps vellse_engine "${A_CONFIG}" "${A_SCRIPT}" "${VELLPACK}" ${A_DEPENDS})
  if(A_UNINSTALL_SCRIPT)
    list(APPEND args --uninstall-script "${A_UNINSTALL_SCRIPT}")
    list(APPEND deps "${A_UNINSTALL_SCRIPT}")
  endif()
  foreach(dirarg PAYLOAD SKIN)
    if(A_${dirarg})
      string(TOLOWER "${dirarg}" flag)
      list(APPEND args --${flag} "${A_${dirarg}}")
      # A folder of the source tree is tracked file by file; a staged folder of the build tree
      # comes with DEPENDS on what stages it.
      if(A_${dirarg} MATCHES "^${CMAKE_SOURCE_DIR}/")
        file(GLOB_RECURSE tree CONFIGURE_DEPENDS "${A_${dirarg}}/*")
        list(APPEND deps ${tree})
      endif()
    endif()
  endforeach()
  if(A_VERSION)
    list(APPEND args --version "${A_VERSION}")
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${PYTHON3}" "${VELLPACK}" ${args} --out "${out}"
    DEPENDS ${deps}
    COMMENT "vellpack ${name}.exe"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}")
endfunction()
