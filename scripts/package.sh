#!/usr/bin/env bash
# Builds a Release tree in build-package/ (without tests and benchmarks) and
# makes a Debian package of it with CPack. Prints the path of the .deb.
#
# Usage: package.sh [<build tree>]
# With a build tree that is configured already (CI passes the test build),
# that tree is brought up to date and packaged as it is configured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-package}")"

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "package: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DTOLLVANE_TESTS=OFF -DTOLLVANE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
fi
cmake --build "$build" -j2 >&2
rm -f "$build"/tollvane_*.deb
(cd "$build" && cpack -G DEB >&2)

shopt -s nullglob
debs=("$build"/tollvane_*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  echo "package: expected one .deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
