# Shared by scripts/run and scripts/screenshot; sourced, not run.

# The repository's root, with symbolic links resolved, so that paths written into hour.ini
# are absolute and stay valid from any current directory.
root="$(cd -P "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# Builds the program and the chime tool in Release, in build/.
build_release() {
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$jobs")
}

# Puts the demo chime into folder $1 and, unless the folder has one already, an hour.ini
# offering the hours 0 to 23 (no leading zero, as the clock writes them) and the minutes 00 to
# 59, with the chime as the sound. hour.ini is CP932 text with CR LF line ends.
prepare_demo() {
  local folder="$1"
  mkdir -p "$folder"
  "$root/build/tools/make_chime" "$folder/chime.wav.part"
  mv -f "$folder/chime.wav.part" "$folder/chime.wav"

  [[ -e "$folder/hour.ini" || -L "$folder/hour.ini" ]] && return 0
  local hours minutes
  hours="$(seq -s, 0 23)"
  minutes="$(seq -s, -f %02g 0 59)"
  if ! printf '%s\r\n%s\r\n%s\r\n' "$hours" "$minutes" "$folder/chime.wav" |
    iconv -f UTF-8 -t CP932 >"$folder/hour.ini.part"; then
    rm -f "$folder/hour.ini.part"
    echo "scripts: the path $folder cannot be written in CP932; use a folder whose path can" >&2
    return 1
  fi
  # A hard link never replaces an existing name, so a hour.ini that appeared meanwhile is kept.
  ln "$folder/hour.ini.part" "$folder/hour.ini" 2>/dev/null || true
  rm -f "$folder/hour.ini.part"
}
