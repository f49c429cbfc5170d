# Cross-compiling toolchain: 32-bit Windows (i686) with mingw-w64, posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The third-party libraries are cross-built by tools/build-deps.sh into this prefix.
if(DEFINED ENV{RAVLO_DEPS_ROOT})
  set(_ravlo_deps_root "$ENV{RAVLO_DEPS_ROOT}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_ravlo_deps_root "$ENV{XDG_CACHE_HOME}/ravlo-deps")
else()
  set(_ravlo_deps_root "$ENV{HOME}/.cache/ravlo-deps")
endif()
set(RAVLO_DEPS_PREFIX "${_ravlo_deps_root}/i686-w64-mingw32" CACHE PATH "cross-built dependency prefix")
set(RAVLO_DEPS_HOST "${_ravlo_deps_root}/host" CACHE PATH "host tools built with the dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${RAVLO_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine through a wrapper that picks the prefix and quiets Wine's own output.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run" CACHE STRING "runs Windows programs")
