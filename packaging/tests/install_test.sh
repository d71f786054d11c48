#!/usr/bin/env bash
# cmake --install into a prefix whose path has a space, then the installed launcher with a
# stand-in for the program that records where and how it was started.
#
#   install_test.sh <cmake> <build dir> <work dir>
set -uo pipefail
cmake=$1 build=$2 work=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work" && mkdir -p "$work" || exit 1
prefix="$work/my prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# What a desktop reads: the entry names the launcher by its absolute path, quoted because of
# the space, and the icon theme holds every size.
entry="$prefix/share/applications/porone.desktop"
for file in bin/porone bin/porone-launcher share/porone/chime.wav share/pixmaps/porone.png \
  share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/porone.png; do
  [[ -f "$prefix/$file" ]] || fail "cmake --install left out $file"
done
[[ -x "$prefix/bin/porone-launcher" ]] || fail "the launcher is not executable"
grep -qxF "Exec=\"$prefix/bin/porone-launcher\"" "$entry" ||
  fail "Exec does not quote the launcher's path: $(grep '^Exec=' "$entry")"
grep -qxF "TryExec=$prefix/bin/porone-launcher" "$entry" || fail "TryExec: $(grep '^TryExec=' "$entry")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
fi

# The stand-in prints its folder and its arguments, one per line in brackets, and exits with 3
# so that the launcher is seen to hand over with exec rather than run it and go on.
cat >"$prefix/bin/porone" <<'EOF'
#!/bin/sh
{ pwd; for argument in "$@"; do printf '[%s]\n' "$argument"; done; } >"$PORONE_TEST_LOG"
exit 3
EOF
chmod 755 "$prefix/bin/porone"

expected_settings() {  # the seeded hour.ini for a sound path $1, in CP932 with CR LF
  printf '%s\r\n%s\r\n%s\r\n' "$(seq -s, 0 23)" "$(seq -s, -f %02g 0 59)" "$1"
}
chime="$prefix/share/porone/chime.wav"

case_number=0
# Runs the launcher ($1, or its absolute path) with a clean environment and the variables
# given after it; the user's folder is then $folder, the status $status, the log $log.
launch() {
  case_number=$((case_number + 1))
  home="$work/home$case_number"
  log="$work/log$case_number"
  mkdir -p "$home"
  local launcher=$1
  shift
  (umask "${umask:-022}" && env -i PATH="${path:-/usr/bin:/bin}" HOME="$home" \
    PORONE_TEST_LOG="$log" "$@" "$launcher" "two words" "" -x) 2>"$log.err"
  status=$?
  folder="$home/.local/share/porone"
}
started_in() {  # the stand-in ran in folder $1 with the three arguments intact
  [[ $status == 3 ]] || fail "case $case_number: status $status, not the program's 3"
  [[ "$(cat "$log" 2>/dev/null)" == "$(printf '%s\n' "$1" '[two words]' '[]' '[-x]')" ]] ||
    fail "case $case_number: the program did not start in $1 with its arguments: $(cat "$log" 2>/dev/null)"
}

# A first start: the folder is made private to the user, hour.ini is seeded with the
# installed chime and takes its mode from the umask.
launch "$prefix/bin/porone-launcher"
started_in "$folder"
[[ "$(stat -c %a "$folder")" == 700 ]] || fail "the new folder's mode is $(stat -c %a "$folder")"
cmp -s "$folder/hour.ini" <(expected_settings "$chime") || fail "the seeded hour.ini is not as expected"
[[ "$(stat -c %a "$folder/hour.ini")" == 644 ]] || fail "hour.ini's mode is $(stat -c %a "$folder/hour.ini")"
[[ -z "$(find "$folder" -name '.hour.ini.*')" ]] || fail "a temporary file was left behind"

# What the user has is never replaced: a hour.ini of their own, a link to nothing, a
# clock.ini; and a launcher started again finds the folder as it left it.
mkdir -p "$work/home$((case_number + 1))/.local/share/porone"
own="$work/home$((case_number + 1))/.local/share/porone"
printf 'mine\r\n' >"$own/hour.ini"
printf '7:30,,\x8c\x8e,,,,,,\x96\x88\r\n' >"$own/clock.ini"
launch "$prefix/bin/porone-launcher"
started_in "$folder"
[[ "$(cat "$folder/hour.ini")" == $'mine\r' ]] || fail "the user's hour.ini was replaced"
[[ "$(cat "$folder/clock.ini")" == $'7:30,,\x8c\x8e,,,,,,\x96\x88\r' ]] || fail "clock.ini was touched"

own="$work/home$((case_number + 1))/.local/share/porone"
mkdir -p "$own" && ln -s "$work/elsewhere.ini" "$own/hour.ini"
launch "$prefix/bin/porone-launcher"
started_in "$folder"
[[ -L "$folder/hour.ini" && ! -e "$work/elsewhere.ini" ]] || fail "a dangling hour.ini link was followed or replaced"

# XDG_DATA_HOME: an absolute one is used, a relative one is ignored as the rules say.
launch "$prefix/bin/porone-launcher" XDG_DATA_HOME="$work/data"
started_in "$work/data/porone"
[[ -f "$work/data/porone/hour.ini" ]] || fail "no hour.ini under an absolute XDG_DATA_HOME"
launch "$prefix/bin/porone-launcher" XDG_DATA_HOME=relative/data
started_in "$folder"

# Started by bare name from PATH, and through a link in another folder: the program and the
# chime are still found beside the real launcher.
path="$prefix/bin:/usr/bin:/bin" launch porone-launcher
started_in "$folder"
mkdir -p "$work/links" && ln -sf "$prefix/bin/porone-launcher" "$work/links/porone"
launch "$work/links/porone"
started_in "$folder"
cmp -s "$folder/hour.ini" <(expected_settings "$chime") || fail "through a link: wrong chime path"

# A private umask gives a private hour.ini.
umask=077 launch "$prefix/bin/porone-launcher"
[[ "$(stat -c %a "$folder/hour.ini")" == 600 ]] || fail "under umask 077 hour.ini's mode is $(stat -c %a "$folder/hour.ini")"

# Without a chime, or in a tree whose path CP932 cannot spell, the sound line stays empty and
# the user picks a sound in the window.
cp -a "$prefix" "$work/no chime" && rm "$work/no chime/share/porone/chime.wav"
launch "$work/no chime/bin/porone-launcher"
started_in "$folder"
cmp -s "$folder/hour.ini" <(expected_settings "") || fail "without a chime the sound line is not empty"
cp -a "$prefix" "$work/café"
launch "$work/café/bin/porone-launcher"
started_in "$folder"
cmp -s "$folder/hour.ini" <(expected_settings "") || fail "a path outside CP932 was written"
cp -a "$prefix" "$work/時報"
launch "$work/時報/bin/porone-launcher"
cmp -s "$folder/hour.ini" <(expected_settings "$work/時報/share/porone/chime.wav" | iconv -f UTF-8 -t CP932) ||
  fail "a Japanese path is not written in CP932"

# No folder to be had: the launcher says so and does not start the program.
: >"$work/a-file"
launch "$prefix/bin/porone-launcher" XDG_DATA_HOME="$work/a-file/data"
[[ $status == 1 && ! -e "$log" ]] || fail "with no folder to make: status $status, program started: $([[ -e "$log" ]] && echo yes || echo no)"
grep -q 'cannot make the folder' "$log.err" || fail "no message when the folder cannot be made"
launch "$prefix/bin/porone-launcher" HOME=
[[ $status == 1 && ! -e "$log" ]] || fail "with HOME empty: status $status"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cmake --install and the launcher: $case_number starts checked"
