# Shared locations of the dependency cache; sourced by the set-up and build scripts.
# The cache lives outside the source tree so that a fresh clone reuses it.
deps_root=${RAVLO_DEPS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/ravlo-deps}
deps_src="$deps_root/src"
deps_prefix="$deps_root/i686-w64-mingw32"
deps_host="$deps_root/host"
