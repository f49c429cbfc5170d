# Imported targets for the cross-built third-party libraries (tools/build-deps.sh).
set(_inc "${RAVLO_DEPS_PREFIX}/include")
if(NOT EXISTS "${_inc}/lua5.2/lua.h")
  message(FATAL_ERROR "Dependencies missing in ${RAVLO_DEPS_PREFIX}: run tools/setup.sh first")
endif()

add_library(lua52 STATIC IMPORTED GLOBAL)
set_target_properties(lua52 PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/liblua52.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}/lua5.2")

# spdlog and fmt, header-only.
add_library(spdlog_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(spdlog_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}"
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")

add_library(lzmasdk STATIC IMPORTED GLOBAL)
set_target_properties(lzmasdk PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/liblzmasdk.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}/lzma")

find_package(GTest CONFIG REQUIRED)
