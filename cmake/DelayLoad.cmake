# Where the installer's code comes from. A DLL that a program imports is loaded by the system
# before the program's first instruction, searched in the program's own folder first: for an
# installer started from a download folder, a planted copy there would run inside it. So the
# installer imports directly only the system's known DLLs (cmake/known_dlls.txt), and every other
# DLL is delay-loaded: loaded at its first call, after start-up has restricted the search to the
# system folder (app/dll_search.cpp).
find_program(PYTHON3 python3 REQUIRED)

# ravlo_delay_load(<target> <dll>...)  e.g. ravlo_delay_load(vellse_engine version crypt32)
# The target imports each named DLL delay-loaded: a delay-load import library made from the
# toolchain's lib<dll>.a is found first on the target's library path, so every use of the DLL in
# the target or in any static library it links (ours or third-party) goes through it.
function(ravlo_delay_load target)
  set(dir "${CMAKE_BINARY_DIR}/delayload/${target}")
  foreach(dll IN LISTS ARGN)
    string(TOLOWER "${dll}" dll)
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=lib${dll}.a
      OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${implib}" OR NOT EXISTS "${implib}")
      message(FATAL_ERROR "ravlo_delay_load: the toolchain has no import library lib${dll}.a")
    endif()
    set(out "${dir}/lib${dll}.a")
    add_custom_command(OUTPUT "${out}"
      COMMAND "${PYTHON3}" "${CMAKE_SOURCE_DIR}/tools/delay-import-lib.py" --import-lib "${implib}"
              --out "${out}" --work "${dir}/${dll}.objects" --cc "${CMAKE_C_COMPILER}" --ar "${CMAKE_AR}"
              --nm "${CMAKE_NM}" --objdump "${CMAKE_OBJDUMP}"
      DEPENDS "${CMAKE_SOURCE_DIR}/tools/delay-import-lib.py" "${implib}"
      COMMENT "delay-load import library ${dll} for ${target}"
      VERBATIM)
    add_custom_target(${target}_delay_${dll} DEPENDS "${out}")
    add_dependencies(${target} ${target}_delay_${dll})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${out}")
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE "${dir}")
endfunction()

# ravlo_import_check(<target>)
# Every build reads the target's import table and fails when it imports, not delay-loaded, a DLL
# outside cmake/known_dlls.txt (tools/check-imports.py).
function(ravlo_import_check target)
  add_custom_target(${target}_import_check ALL
    COMMAND "${PYTHON3}" "${CMAKE_SOURCE_DIR}/tools/check-imports.py"
            --known "${CMAKE_SOURCE_DIR}/cmake/known_dlls.txt" "$<TARGET_FILE:${target}>"
    DEPENDS ${target} "${CMAKE_SOURCE_DIR}/tools/check-imports.py" "${CMAKE_SOURCE_DIR}/cmake/known_dlls.txt"
    COMMENT "import check ${target}"
    VERBATIM)
endfunction()
