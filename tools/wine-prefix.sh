#!/usr/bin/env bash
# Wine prefix management for tests and the main job.
#   wine-prefix.sh create DIR win32|win64   make a new prefix (booted, registry flushed)
#   wine-prefix.sh fresh DIR TEMPLATE       DIR becomes a fresh copy of TEMPLATE
#   wine-prefix.sh ensure DIR win32|win64   create DIR unless it exists with the same stamp
#   wine-prefix.sh stop DIR                 end the prefix's wineserver
# A prefix's background services are started here, once, with no inherited pipes: a test
# runner would otherwise hang waiting for them to close its output.
set -euo pipefail
cmd=$1 dir=$2
template_version=2  # raise when prefixes must be made anew (new settings in create)
# A prefix is made by one Wine for one architecture: its stamp names both, next to our settings,
# so that another Wine (an upgrade) or another arch makes it anew.
stamp() { printf 'settings %s; %s; %s\n' "$template_version" "$(wine --version 2>/dev/null </dev/null || echo 'no wine')" "$1"; }
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
case "$cmd" in
  create)
    arch=${3:-win32}
    rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
    WINEPREFIX="$dir" WINEARCH="$arch" wineboot -i >/dev/null 2>&1 </dev/null
    # Without a window manager, Wine holds every closing managed window (a message box) for about
    # two seconds; unmanaged windows close at once.
    WINEPREFIX="$dir" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
    WINEPREFIX="$dir" wineserver -w
    stamp "$arch" > "$dir/.ravlo-template"
    ;;
  fresh)
    tmpl=$3
    [ -f "$tmpl/system.reg" ] || { echo "wine-prefix: template $tmpl missing" >&2; exit 1; }
    WINEPREFIX="$dir" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
    cp -a "$tmpl" "$dir"
    WINEPREFIX="$dir" wineboot >/dev/null 2>&1 </dev/null
    ;;
  ensure)
    arch=${3:-win32}
    want=$(stamp "$arch")
    if [ "$(cat "$dir/.ravlo-template" 2>/dev/null)" != "$want" ]; then
      echo "wine-prefix: making $dir ($want)"
      "$0" create "$dir" "$arch"
    fi
    ;;
  stop)
    WINEPREFIX="$dir" wineserver -k >/dev/null 2>&1 || true
    ;;
  *) echo "usage: wine-prefix.sh create|fresh|ensure|stop DIR [ARCH|TEMPLATE]" >&2; exit 2;;
esac
