#!/usr/bin/env bash
# The unpacked Debian package started the way its menu entry starts it, by an ordinary user on
# a private X display: the launcher seeds the user's folder, the window opens with its caption
# and icon, and a click on END ends the program. Every wait is bounded.
#
#   deb_run_test.sh <folder holding the .deb>
# Exits with 77 (skipped) when Xvfb or xdotool is missing, or there is no user to run as.
set -uo pipefail
debs=("$1"/*.deb)
deb=${debs[0]}
for tool in Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (xvfb, xdotool, x11-utils)"
    exit 77
  fi
done

# As root, the program runs as nobody; anyone else is an ordinary user already.
as_user=()
if ((EUID == 0)); then
  if ! id nobody >/dev/null 2>&1; then
    echo "skipped: running as root and there is no user nobody to run the program as"
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
fi
user_id() { "${as_user[@]}" id -u; }

work="$(mktemp -d "${TMPDIR:-/tmp}/porone-run.XXXXXX")" || exit 1
xvfb_pid="" program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The scratch root is readable by all, as an installed system is; the home and the runtime
# folder belong to the user.
chmod 755 "$work"
dpkg -x "$deb" "$work/root" || exit 1
mkdir -m 755 "$work/home" && mkdir -m 700 "$work/runtime"
((EUID == 0)) && chown "$(id -u nobody):$(id -g nobody)" "$work/home" "$work/runtime"
[[ "$(user_id)" != 0 ]] || fail "the program would run as root"

# Xvfb writes its display number once it takes connections; reading it through a FIFO waits
# for exactly that, up to 30 s.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 30 display <"$work/display" || true
if [[ -z "$display" ]]; then
  cat "$work/xvfb.log" >&2
  echo "FAIL: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"

# A clean environment, as a desktop session gives a menu entry: no XDG_DATA_HOME, so the
# folder is ~/.local/share/porone, and a session bus of its own. No audio device is needed;
# nothing is played.
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  DISPLAY="$DISPLAY" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
  dbus-run-session -- timeout -k 5 60 "$work/root/usr/bin/porone-launcher" >"$work/program.log" 2>&1 &
program_pid=$!

window="$(timeout 30 xdotool search --sync --onlyvisible --name '^ポロネ$' 2>/dev/null | head -n 1)"
if [[ -z "$window" ]]; then
  cat "$work/program.log" >&2
  echo "FAIL: no window named ポロネ appeared within 30 s" >&2
  exit 1
fi
# Qt gives the window manager the icon in every size it has; the window's own is 32 x 32.
xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (32 x 32)' ||
  fail "the window offers no 32 x 32 icon"
window_pid="$(xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -o '[0-9]*$')"
[[ -n "$window_pid" && "$(stat -c %u "/proc/$window_pid" 2>/dev/null)" == "$(user_id)" ]] ||
  fail "the window's process ${window_pid:-(none)} does not run as the ordinary user"

folder="$work/home/.local/share/porone"
printf '%s\r\n%s\r\n%s\r\n' "$(seq -s, 0 23)" "$(seq -s, -f %02g 0 59)" \
  "$work/root/usr/share/porone/chime.wav" >"$work/expected-hour.ini"
cmp -s "$folder/hour.ini" "$work/expected-hour.ini" || fail "the launcher did not seed hour.ini in $folder"
[[ "$(stat -c %u "$folder/hour.ini" 2>/dev/null)" == "$(user_id)" ]] || fail "hour.ini is not the user's"
if [[ -n "${PORONE_SCREENSHOT:-}" ]] && command -v import >/dev/null; then
  import -window "$window" "$PORONE_SCREENSHOT" 2>/dev/null || true
fi

# END stands at 144,88 in the window, 57 x 25 pixels at 96 dots per inch.
xdotool mousemove --window "$window" 172 100 click 1
wait "$program_pid"
status=$?
program_pid=""
case $status in
  0) ;;
  124 | 137) fail "END did not end the program within 60 s" ;;
  *) fail "the program ended with status $status: $(cat "$work/program.log")" ;;
esac

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "started as user $(user_id) on display $DISPLAY, window $window, ended by END"
