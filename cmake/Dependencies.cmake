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

# libbz2, for payload blocks packed with BZip2.
add_library(bzip2_static STATIC IMPORTED GLOBAL)
set_target_properties(bzip2_static PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/libbz2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}")

# The UI library's readers: zlib with minizip's unzip (skin package), pugixml (layout markup),
# libwebp's decoder, nanosvg (two headers; ui/ compiles its implementation once).
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/libz.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
add_library(minizip STATIC IMPORTED GLOBAL)
set_target_properties(minizip PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/libminizip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}/minizip"
  INTERFACE_COMPILE_DEFINITIONS "NOUNCRYPT"
  INTERFACE_LINK_LIBRARIES zlib_static)
add_library(pugixml STATIC IMPORTED GLOBAL)
set_target_properties(pugixml PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/libpugixml.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}/pugixml"
  INTERFACE_COMPILE_DEFINITIONS "PUGIXML_NO_XPATH;PUGIXML_NO_STL")  # as tools/build-deps.sh built it
add_library(webpdecoder STATIC IMPORTED GLOBAL)
set_target_properties(webpdecoder PROPERTIES
  IMPORTED_LOCATION "${RAVLO_DEPS_PREFIX}/lib/libwebpdecoder.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
add_library(nanosvg_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(nanosvg_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_inc}/nanosvg")

find_package(GTest CONFIG REQUIRED)

# libcurl, static (CURL::libcurl brings CURL_STATICLIB and ws2_32 crypt32 bcrypt winmm advapi32).
find_package(CURL CONFIG REQUIRED)
