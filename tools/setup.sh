#!/usr/bin/env bash
# One-time (and idempotent) machine set-up for building and testing the installer:
#  - Debian packages: the i686 mingw-w64 toolchain, Wine (32- and 64-bit), Xvfb and test helpers;
#  - Debian source packages of the third-party libraries, cross-built for i686-w64-mingw32
#    into a cache outside the source tree (see deps_prefix below).
# A second run finds everything in place and returns within seconds.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/deps-env.sh
. "$here/deps-env.sh"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Every program the tools and tests call beyond a minimal Debian 12 (coreutils, grep, sed, mawk,
# findutils, diffutils, util-linux, apt): Xvfb and xauth give each window suite its own display,
# dpkg-dev unpacks source packages, gcc and libc6-dev build the native luac the tests use
# (gcc only recommends libc6-dev, and recommends are not installed).
packages=(
  g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb xauth
  lua5.2:i386 7zip imagemagick xdotool fonts-wqy-microhei locales
  dpkg-dev python3 ninja-build cmake gcc libc6-dev
  openssl
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  libarchive-tools python3-py7zr
  librsvg2-bin qrencode
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

# deb-src entries are derived from the machine's own Debian sources file(s): same URIs, suites and
# keys, only the type changes. Nothing about the archive's location is written by this project.
ensure_deb_src() {
  local dst=/etc/apt/sources.list.d/ravlo-deb-src.sources
  [ -f "$dst" ] && return 1
  local f found=
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian-archive-keyring' "$f" || continue
    sed -e 's/^Types:.*$/Types: deb-src/' "$f" | as_root tee -a "$dst" >/dev/null
    echo | as_root tee -a "$dst" >/dev/null
    found=1
  done
  if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
      | as_root tee /etc/apt/sources.list.d/ravlo-deb-src.list >/dev/null
    as_root touch "$dst"
    found=1
  fi
  [ -n "$found" ] || { echo "setup: no Debian apt sources found to derive deb-src from" >&2; exit 1; }
  return 0
}

ensure_zh_locale() {
  # Tests run some Wine processes with a Chinese ANSI code page (936); Wine takes it from the locale.
  locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$' && return 0
  as_root sed -i -e 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
}

need_update=
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi
ensure_deb_src && need_update=1
miss=$(missing_packages)
if [ -n "$miss" ] || [ -n "$need_update" ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  # shellcheck disable=SC2086
  [ -n "$miss" ] && as_root apt-get install -y -qq --no-install-recommends $miss >/dev/null
fi
ensure_zh_locale

"$here/build-deps.sh"
echo "setup: ready (dependencies in $deps_prefix)"
