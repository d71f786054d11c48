#!/usr/bin/env bash
# The Debian package: its control fields, the owners and modes of its files, and what it puts
# where once unpacked into a scratch root.
#
#   deb_contents_test.sh <folder holding the .deb>
set -uo pipefail
debs=("$1"/*.deb)
deb=${debs[0]}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
root="$(mktemp -d "${TMPDIR:-/tmp}/porone-deb.XXXXXX")" || exit 1
trap 'rm -rf "$root"' EXIT

# Dependencies come from the libraries the program links, plus a Japanese font to read it and
# Qt's Wayland platform, which a Wayland desktop without Xwayland needs to show the window.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libpulse0 libsndfile1 \
  qt6-wayland; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends does not name $library: $depends"
done
[[ "$depends" == *fonts-noto-cjk* ]] || fail "Depends names no Japanese font: $depends"
[[ "$(dpkg-deb -f "$deb" Package Architecture)" == $'Package: porone\nArchitecture: '"$(dpkg --print-architecture)" ]] ||
  fail "Package and Architecture: $(dpkg-deb -f "$deb" Package Architecture)"

# Everything belongs to root; the two programs are executable, nothing else is, and no file
# is writable by others or setuid.
while read -r mode owner _ _ _ name _; do
  case "$name" in
    */) want=drwxr-xr-x ;;
    ./usr/bin/porone | ./usr/bin/porone-launcher) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [[ "$mode" == "$want" ]] || fail "$name has mode $mode, not $want"
  [[ "$owner" == root/root ]] || fail "$name belongs to $owner"
done < <(dpkg-deb -c "$deb")

dpkg -x "$deb" "$root" || exit 1
expected="$(printf '%s\n' usr/bin/porone usr/bin/porone-launcher \
  usr/share/applications/porone.desktop usr/share/pixmaps/porone.png \
  usr/share/porone/chime.wav usr/share/metainfo/org.example.Porone.metainfo.xml \
  usr/share/doc/porone/copyright usr/share/doc/porone/changelog.gz \
  usr/share/man/man1/porone.1.gz usr/share/man/man1/porone-launcher.1.gz \
  usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/porone.png | sort)"
actual="$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)"
[[ "$actual" == "$expected" ]] ||
  fail "the files differ from those expected:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

# A PNG's width and height are the two big-endian words after its IHDR tag.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8}'; }
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/porone.png"
  [[ -f "$icon" && "$(png_size "$icon")" == "${size}x${size}" ]] ||
    fail "icon ${size}x${size} is $(png_size "$icon" 2>/dev/null)"
done
[[ "$(png_size "$root/usr/share/pixmaps/porone.png")" == 32x32 ]] || fail "the pixmap is not 32 x 32"
[[ "$(head -c 4 "$root/usr/share/porone/chime.wav")$(tail -c +9 "$root/usr/share/porone/chime.wav" | head -c 4)" == RIFFWAVE ]] ||
  fail "chime.wav is not a WAV file"

# The menu entry runs the installed launcher, is named in Japanese and sits under Utility.
entry="$root/usr/share/applications/porone.desktop"
for line in 'Exec=/usr/bin/porone-launcher' 'Name=ポロネ' 'Icon=porone' 'Categories=Utility;Clock;' \
  'Terminal=false'; do
  grep -qxF "$line" "$entry" || fail "the menu entry lacks $line"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
else
  echo "note: desktop-file-validate is not installed (desktop-file-utils); entry not validated"
fi
# The software centres' metadata, checked together with the menu entry it names.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed metadata"
else
  fail "appstreamcli is missing (scripts/deps installs it: appstream)"
fi

[[ "$(head -n 1 "$root/usr/bin/porone-launcher")" == '#!/bin/sh' ]] || fail "the launcher is not a sh script"
sh -n "$root/usr/bin/porone-launcher" || fail "the launcher does not parse as sh"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "$(basename "$deb"): control fields, modes and $(wc -l <<<"$actual") files as expected"
