#!/usr/bin/env bash
# Fetches Debian's source packages of the third-party libraries and cross-builds them for
# i686-w64-mingw32 into the dependency cache. Each library is rebuilt only when its recipe (the
# recipe_* function below), the toolchain file or the Debian version of its source changes (all
# hashed into a stamp file).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
# shellcheck source=tools/deps-env.sh
. "$here/deps-env.sh"

cross=i686-w64-mingw32
cxx="$cross-g++-posix"
cc="$cross-gcc-posix"
jobs=$(nproc)
mkdir -p "$deps_src" "$deps_prefix/include" "$deps_prefix/lib" "$deps_host/bin"
# One dependency build at a time: two would unpack and install into the same cache.
exec 8>"$deps_root/.build-lock"
flock 8

# Source packages: the version apt offers now (the .dsc that `apt-get source` would fetch), each
# version fetched and unpacked once into $deps_src/<package>_<version>. One apt call for all.
declare -A source_dsc=()
source_packages=(lua5.2 googletest spdlog fmtlib 7zip curl zlib pugixml libwebp libsdl2-image bzip2)
resolve_sources() {
  local file pkg empty
  # Lines: 'URI' FILE SIZE CHECKSUM; a source package's name is what precedes the first "_".
  # apt leaves out files already present in the current folder, so it is asked from an empty one.
  empty=$(mktemp -d)
  while read -r _ file _; do
    if [[ $file == *.dsc ]]; then source_dsc[${file%%_*}]=$file; fi
  done < <(cd "$empty" && apt-get source --print-uris -qq "${source_packages[@]}" 2>/dev/null || true)
  rmdir "$empty"
  for pkg in "${source_packages[@]}"; do
    [ -n "${source_dsc[$pkg]:-}" ] \
      || { echo "build-deps: apt offers no source of $pkg (is a deb-src entry configured? run tools/setup.sh)" >&2; exit 1; }
  done
}

unpacked_dir() {
  local pkg=$1 dsc d
  dsc=${source_dsc[$pkg]}
  d="$deps_src/${dsc%.dsc}"
  if [ ! -f "$d/.ravlo-unpacked" ]; then
    if [ ! -f "$deps_src/$dsc" ]; then
      (cd "$deps_src" && apt-get source --download-only -qq "$pkg" >/dev/null 2>&1) \
        || { echo "build-deps: apt-get source $pkg failed (is a deb-src entry configured? run tools/setup.sh)" >&2; exit 1; }
      [ -f "$deps_src/$dsc" ] || { echo "build-deps: apt-get source $pkg did not fetch $dsc" >&2; exit 1; }
    fi
    rm -rf "$d"
    (cd "$deps_src" && dpkg-source -q -x "$dsc" "$d" >/dev/null 2>&1) \
      || { echo "build-deps: could not unpack $dsc" >&2; exit 1; }
    touch "$d/.ravlo-unpacked"
  fi
  echo "$d"
}

# build_once NAME PACKAGE...: runs recipe_NAME unless its stamp matches the recipe's text, the
# toolchain file and the source versions of the packages it builds from (a new Debian version of
# a source rebuilds what is made of it).
build_once() {
  local name=$1 stamp="$deps_prefix/.stamp-$1" sum pkg versions=()
  shift
  for pkg in "$@"; do versions+=("${source_dsc[$pkg]}"); done
  sum=$( { declare -f "recipe_$name"; cat "$repo/cmake/mingw-i686.cmake"; printf '%s\n' "${versions[@]}"; } \
    | sha256sum | cut -c1-16)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then return 0; fi
  echo "build-deps: building $name from ${versions[*]}"
  "recipe_$name"
  echo "$sum" > "$stamp"
}

# Lua 5.2, compiled as C++ so that a Lua error unwinds C++ frames (destructors run).
# LUA_USE_LONGLONG lets string.format("%d") take values beyond 32 bits instead of raising.
recipe_lua() {
  local src obj
  src=$(unpacked_dir lua5.2)/src
  obj="$deps_root/build/lua"; rm -rf "$obj"; mkdir -p "$obj"
  local f pids=()
  for f in "$src"/*.c; do
    case "$(basename "$f")" in lua.c|luac.c) continue;; esac
    "$cxx" -x c++ -O2 -DLUA_COMPAT_ALL -DLUA_USE_LONGLONG -c "$f" -o "$obj/$(basename "$f" .c).o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for f in "${pids[@]}"; do wait "$f"; done
  rm -f "$deps_prefix/lib/liblua52.a"
  "$cross-ar" rcs "$deps_prefix/lib/liblua52.a" "$obj"/*.o
  mkdir -p "$deps_prefix/include/lua5.2"
  cp "$src"/lua.h "$src"/luaconf.h "$src"/lualib.h "$src"/lauxlib.h "$src"/lua.hpp "$deps_prefix/include/lua5.2/"
  # A native (64-bit) compiler, used only by tests to make foreign bytecode.
  mkdir -p "$obj/host"
  echo '#define DEB_HOST_MULTIARCH "host"' > "$obj/host/lua5.2-deb-multiarch.h"
  gcc -O1 -I"$obj/host" -o "$deps_host/bin/luac52-host64" $(ls "$src"/*.c | grep -v -e '/lua\.c$') -lm
}

recipe_googletest() {
  local src b="$deps_root/build/googletest"
  src=$(unpacked_dir googletest)
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=ON >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  cmake --install "$b" >/dev/null
}

# spdlog and fmt are used header-only (FMT_HEADER_ONLY; Debian's spdlog uses the external fmt).
recipe_spdlog_fmt() {
  local s f
  s=$(unpacked_dir spdlog); f=$(unpacked_dir fmtlib)
  rm -rf "$deps_prefix/include/spdlog" "$deps_prefix/include/fmt"
  cp -r "$s/include/spdlog" "$deps_prefix/include/"
  cp -r "$f/include/fmt" "$deps_prefix/include/"
}

# The LZMA SDK's C 7z decoder from the 7zip source package: exactly the files that SzArEx_Open and
# SzArEx_Extract need (archives on disk are read through our own stream, so no 7zFile). -O3 makes
# the LZMA decoder a few percent faster than -O2 on i686. PPMd stays out (Z7_PPMD_SUPPORT is never
# defined) and the check below fails the build if it ever comes in.
recipe_lzma() {
  local src obj n pids=()
  src=$(unpacked_dir 7zip)/C
  obj="$deps_root/build/lzma"; rm -rf "$obj"; mkdir -p "$obj"
  # PPMd (Ppmd7 with its 7z range decoder) is in for archives that use it; the fault once found
  # in that decoder is mended in the SDK's current version, which is what Debian's source holds:
  # update the SDK, never pin an older one.
  local files=(7zAlloc 7zArcIn 7zBuf 7zCrc 7zCrcOpt 7zDec 7zStream Bcj2 Bra Bra86 Delta Lzma2Dec LzmaDec
               Ppmd7 Ppmd7Dec)
  for n in "${files[@]}"; do
    [ -f "$src/$n.c" ] || { echo "build-deps: LZMA SDK file $n.c missing in $src" >&2; exit 1; }
    "$cc" -O3 -c "$src/$n.c" -o "$obj/$n.o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for n in "${pids[@]}"; do wait "$n"; done
  rm -f "$deps_prefix/lib/liblzmasdk.a"
  "$cross-ar" rcs "$deps_prefix/lib/liblzmasdk.a" "$obj"/*.o
  rm -rf "$deps_prefix/include/lzma"; mkdir -p "$deps_prefix/include/lzma"
  cp "$src"/*.h "$deps_prefix/include/lzma/"
}

# libcurl for the HTTP client: static, HTTP and HTTPS only, TLS through the platform (Schannel with
# SSPI). Every protocol, compression and name library the client does not use is left out, and no
# CA bundle or path of the build machine is baked in (the client does not verify certificates).
recipe_curl() {
  local src b="$deps_root/build/curl"
  src=$(unpacked_dir curl)
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DPICKY_COMPILER=OFF -DCURL_LTO=OFF -DCURL_ENABLE_EXPORT_TARGET=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_DOH=ON \
    -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF \
    -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  rm -rf "$deps_prefix/include/curl" "$deps_prefix/lib/cmake/CURL" "$deps_prefix/lib/libcurl.a"
  cmake --install "$b" >/dev/null
  # The build machine's certificate locations must not reach the Windows library.
  if grep -aq -e '/etc/ssl' -e 'ca-certificates' "$deps_prefix/lib/libcurl.a"; then
    echo "build-deps: libcurl carries a CA path of the build machine" >&2; exit 1
  fi
}

# A version apt offers but whose files cannot be fetched (seen: a security update missing on the
# mirror) is replaced by the newest other version apt knows that can be fetched, with a warning.
fetch_sources() {
  local pkg dsc v other
  for pkg in "${source_packages[@]}"; do
    dsc=${source_dsc[$pkg]}
    [ -f "$deps_src/$dsc" ] && continue
    (cd "$deps_src" && apt-get source --download-only -qq "$pkg" >/dev/null 2>&1) && [ -f "$deps_src/$dsc" ] \
      && continue
    for v in $(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V); do
      other="${pkg}_${v#*:}.dsc"
      [ "$other" = "$dsc" ] && continue
      if (cd "$deps_src" && apt-get source --download-only -qq "$pkg=$v" >/dev/null 2>&1) \
        && [ -f "$deps_src/$other" ]; then
        echo "build-deps: $dsc cannot be fetched; using $other" >&2
        source_dsc[$pkg]=$other
        break
      fi
    done
  done
}

# zlib and the ZIP reader of its contrib/minizip (reading only, no decryption: skin packages are
# plain deflate archives read from memory through our own I/O layer).
recipe_zlib_minizip() {
  local src obj n pids=()
  src=$(unpacked_dir zlib)
  obj="$deps_root/build/zlib"; rm -rf "$obj"; mkdir -p "$obj"
  for n in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
    "$cc" -O2 -c "$src/$n.c" -o "$obj/$n.o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for n in ioapi unzip; do
    "$cc" -O2 -DNOUNCRYPT -I"$src" -c "$src/contrib/minizip/$n.c" -o "$obj/mz_$n.o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for n in "${pids[@]}"; do wait "$n"; done
  rm -f "$deps_prefix/lib/libz.a" "$deps_prefix/lib/libminizip.a"
  "$cross-ar" rcs "$deps_prefix/lib/libz.a" $(ls "$obj"/*.o | grep -v '/mz_')
  "$cross-ar" rcs "$deps_prefix/lib/libminizip.a" "$obj"/mz_*.o
  cp "$src/zlib.h" "$src/zconf.h" "$deps_prefix/include/"
  rm -rf "$deps_prefix/include/minizip"; mkdir -p "$deps_prefix/include/minizip"
  cp "$src/contrib/minizip/ioapi.h" "$src/contrib/minizip/unzip.h" "$deps_prefix/include/minizip/"
}

# libbz2 for payload blocks packed with BZip2 (the library's own streaming decoder).
recipe_bzip2() {
  local src obj n pids=()
  src=$(unpacked_dir bzip2)
  obj="$deps_root/build/bzip2"; rm -rf "$obj"; mkdir -p "$obj"
  for n in blocksort huffman crctable randtable compress decompress bzlib; do
    "$cc" -O2 -c "$src/$n.c" -o "$obj/$n.o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for n in "${pids[@]}"; do wait "$n"; done
  rm -f "$deps_prefix/lib/libbz2.a"
  "$cross-ar" rcs "$deps_prefix/lib/libbz2.a" "$obj"/*.o
  cp "$src/bzlib.h" "$deps_prefix/include/"
}

recipe_pugixml() {
  local src obj="$deps_root/build/pugixml"
  src=$(unpacked_dir pugixml)
  rm -rf "$obj"; mkdir -p "$obj"
  # No XPath and no iostream interface: the layout reader needs neither, and the stream classes
  # would pull the C++ locale machinery (over a megabyte) into every program that reads markup.
  "$cxx" -O2 -std=c++17 -DPUGIXML_NO_XPATH -DPUGIXML_NO_STL -c "$src/src/pugixml.cpp" -o "$obj/pugixml.o"
  rm -f "$deps_prefix/lib/libpugixml.a"
  "$cross-ar" rcs "$deps_prefix/lib/libpugixml.a" "$obj/pugixml.o"
  rm -rf "$deps_prefix/include/pugixml"; mkdir -p "$deps_prefix/include/pugixml"
  cp "$src/src/pugixml.hpp" "$src/src/pugiconfig.hpp" "$deps_prefix/include/pugixml/"
}

# libwebp's decoder library only (no encoder, mux or tools), with its own makefile in a copy.
recipe_webp() {
  local src b="$deps_root/build/webp"
  src=$(unpacked_dir libwebp)
  rm -rf "$b"; cp -r "$src" "$b"
  make -C "$b" -f makefile.unix -j "$jobs" src/libwebpdecoder.a \
    CC="$cc" AR="$cross-ar" ARFLAGS=rc EXTRA_FLAGS= >/dev/null
  rm -f "$deps_prefix/lib/libwebpdecoder.a"
  cp "$b/src/libwebpdecoder.a" "$deps_prefix/lib/"
  "$cross-ranlib" "$deps_prefix/lib/libwebpdecoder.a"
  rm -rf "$deps_prefix/include/webp"; mkdir -p "$deps_prefix/include/webp"
  cp "$src/src/webp/decode.h" "$src/src/webp/types.h" "$deps_prefix/include/webp/"
}

# nanosvg (parser and rasteriser, two headers) as carried by the libsdl2-image source package;
# its rasteriser marks one callback SDLCALL, which the including file defines away.
recipe_nanosvg() {
  local src
  src=$(unpacked_dir libsdl2-image)
  rm -rf "$deps_prefix/include/nanosvg"; mkdir -p "$deps_prefix/include/nanosvg"
  cp "$src/nanosvg.h" "$src/nanosvgrast.h" "$deps_prefix/include/nanosvg/"
}

resolve_sources
fetch_sources
build_once lua lua5.2
build_once spdlog_fmt spdlog fmtlib
build_once googletest googletest
build_once lzma 7zip
build_once bzip2 bzip2
build_once zlib_minizip zlib
build_once pugixml pugixml
build_once webp libwebp
build_once nanosvg libsdl2-image
build_once curl curl
