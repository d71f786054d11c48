#!/usr/bin/env bash
# The two text files of the Windows zip, as the build writes them: the sample hour.ini in
# CP932 with CR LF, and the read-me in UTF-8 with a byte order mark and CR LF.
#
#   windows_texts_test.sh <cmake> <packaging source folder> <work dir>
set -uo pipefail
cmake=$1 source=$2 work=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
rm -rf "$work" && mkdir -p "$work" || exit 1
write() { "$cmake" "$@" -P "$source/write_text.cmake"; }

write -DKIND=hour -DSOUND=chime.wav -DOUT="$work/hour.ini" || fail "hour.ini was not written"
cmp -s "$work/hour.ini" <(printf '%s\r\n%s\r\n%s\r\n' "$(seq -s, 0 23)" "$(seq -s, -f %02g 0 59)" chime.wav) ||
  fail "the sample hour.ini is not as expected: $(od -c "$work/hour.ini" | head -3)"
write -DKIND=hour "-DSOUND=C:\\サウンド\\chime.wav" -DOUT="$work/refused.ini" 2>/dev/null &&
  fail "a sound path outside ASCII was written without CP932 conversion"

# The read-me from its source, and from copies saved with CR LF and with a BOM already,
# which must come out the same.
readme="$source/windows/readme-ja.txt"
sed 's/$/\r/' "$readme" >"$work/crlf.txt"
{ printf '\xef\xbb\xbf'; cat "$readme"; } >"$work/bom.txt"
for input in "$readme" "$work/crlf.txt" "$work/bom.txt"; do
  out="$work/readme-$(basename "$input")"
  write -DKIND=readme -DIN="$input" -DOUT="$out" || fail "the read-me was not written from $input"
  [[ "$(head -c 3 "$out" | od -An -tx1 | tr -d ' ')" == efbbbf ]] || fail "$input: no BOM"
  [[ "$(tail -c +4 "$out" | head -c 3 | od -An -tx1 | tr -d ' ')" != efbbbf ]] || fail "$input: two BOMs"
  [[ "$(grep -c $'\r$' "$out")" == "$(wc -l <"$out")" ]] || fail "$input: a line ends without CR LF"
  [[ "$(tail -c 2 "$out" | od -An -c | tr -d ' ')" == '\r\n' ]] || fail "$input: the last line has no CR LF"
  iconv -f UTF-8 -t UTF-8 "$out" >/dev/null 2>&1 || fail "$input: not UTF-8"
  cmp -s <(tail -c +4 "$out" | tr -d '\r') "$readme" || fail "$input: the text changed on the way"
done
{ grep -q 'porone.exe' "$readme" && grep -q 'clock.ini' "$readme"; } ||
  fail "the read-me does not name both the program and clock.ini"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "hour.ini and the read-me for Windows as expected"
