#!/usr/bin/env bash
# Builds the Debian package of this build with CPack into a folder of the tests' own, for the
# tests that unpack and run it.
#
#   deb_build.sh <build dir> <work dir>
set -euo pipefail
build=$1 work=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/deps installs it: dpkg-dev)" >&2
    exit 1
  fi
done
rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$work"/*.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || {
  echo "FAIL: CPack made ${#debs[@]} packages" >&2
  exit 1
}
echo "built $(basename "${debs[0]}")"
