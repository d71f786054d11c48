#!/usr/bin/env bash
# The shipped program is one 32-bit Windows GUI program that loads no DLL beyond those of
# Windows itself: the compiler's runtime (libgcc, libstdc++, winpthread) is linked in.
set -euo pipefail
exe="$1"
objdump="$2"
kind="$(file -b "$exe")"
if [[ "$kind" != "PE32 executable (GUI) Intel 80386"* ]]; then
  echo "check_exe: $exe is a $kind, not a PE32 GUI program for Intel 80386" >&2
  exit 1
fi
windows_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll user32.dll version.dll winmm.dll "
status=0
while read -r dll; do
  if [[ "$windows_dlls" != *" ${dll,,} "* ]]; then
    echo "check_exe: $exe needs $dll, which Windows does not have" >&2
    status=1
  fi
done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[[ $status == 0 ]] && echo "$(basename "$exe"): $kind, $(stat -c %s "$exe") bytes, Windows DLLs only"
exit $status
