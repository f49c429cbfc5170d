# Tests run under Wine, each suite in a fresh prefix copied from a per-architecture template.
set(RAVLO_WINE_DIR "${CMAKE_BINARY_DIR}/wine")
set(RAVLO_TOOLS "${CMAKE_SOURCE_DIR}/tools")

# The per-architecture template prefixes, made once (tests/CMakeLists.txt calls this). Every suite
# requires the fixture of its architecture.
function(ravlo_wine_templates)
  foreach(arch win32 win64)
    add_test(NAME wine_template_${arch}
      COMMAND "${RAVLO_TOOLS}/wine-prefix.sh" ensure "${RAVLO_WINE_DIR}/template-${arch}" ${arch})
    set_tests_properties(wine_template_${arch} PROPERTIES FIXTURES_SETUP wine_${arch} TIMEOUT 300)
  endforeach()
endfunction()

# ravlo_wine_test(NAME n [ARCH win32|win64] [XVFB] [LANG locale] [TIMEOUT s] COMMAND cmd args...)
# A command that is a Windows program (.exe) runs under Wine; any other command runs natively
# with WINEPREFIX set to the suite's fresh prefix. XVFB gives the suite an X server of its own.
# ctest runs each suite once: tools/wine-suite.sh itself runs a suite a second time only after
# Wine's known crash following a fully passed run (it prints a line starting with "FLAKY:").
function(ravlo_wine_test)
  cmake_parse_arguments(A "XVFB" "NAME;ARCH;LANG;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT A_ARCH)
    set(A_ARCH win32)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(opts --name ${A_NAME} --prefix "${RAVLO_WINE_DIR}/${A_NAME}"
    --template "${RAVLO_WINE_DIR}/template-${A_ARCH}")
  if(A_XVFB)
    list(APPEND opts --xvfb)
  endif()
  if(A_LANG)
    list(APPEND opts --lang ${A_LANG})
  endif()
  add_test(NAME ${A_NAME} COMMAND "${RAVLO_TOOLS}/wine-suite.sh" ${opts} -- ${A_COMMAND})
  set_tests_properties(${A_NAME} PROPERTIES FIXTURES_REQUIRED wine_${A_ARCH} TIMEOUT ${A_TIMEOUT})
endfunction()
