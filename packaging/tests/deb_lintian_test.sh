#!/usr/bin/env bash
# Debian's own checks of the package: lintian must report no error and no warning (its notes,
# the I: lines, are shown but do not fail the test).
#
#   deb_lintian_test.sh <folder holding the .deb>
set -uo pipefail
debs=("$1"/*.deb)
if ! command -v lintian >/dev/null; then
  echo "lintian is missing (scripts/deps installs it)" >&2
  exit 77
fi
# As root lintian says so on standard error; that line is no finding of the package's.
report="$(lintian --info --tag-display-limit 0 "${debs[0]}" 2>&1 | grep -v 'running with root privileges')"
[[ -n "$report" ]] && echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian reports errors or warnings on $(basename "${debs[0]}")" >&2
  exit 1
fi
echo "lintian: no error or warning on $(basename "${debs[0]}")"
