# Writes the text files of the Windows folder, run with cmake -P:
#   -DKIND=hour -DSOUND=<path line> -DOUT=<file>   the sample hour.ini
#   -DKIND=readme -DIN=<UTF-8 file> -DOUT=<file>    the read-me
# Both have CR LF line ends, as Windows programs expect.
if(KIND STREQUAL "hour")
  # CP932, which for these ASCII lines is the same bytes: the hours as the clock writes them
  # (no leading zero), the minutes with two digits, then the sound file.
  set(hours 0)
  foreach(i RANGE 1 23)
    string(APPEND hours ",${i}")
  endforeach()
  set(minutes 00)
  foreach(i RANGE 1 59)
    if(i LESS 10)
      set(i "0${i}")
    endif()
    string(APPEND minutes ",${i}")
  endforeach()
  if(NOT SOUND MATCHES "^[ -~]*$")
    message(FATAL_ERROR "the sample's sound path must be ASCII, which CP932 spells alike: ${SOUND}")
  endif()
  set(text "${hours}\r\n${minutes}\r\n${SOUND}\r\n")
elseif(KIND STREQUAL "readme")
  # UTF-8 with a byte order mark: Notepad shows it right on every Windows, whatever the
  # system's code page, where CP932 would be garbled outside a Japanese system.
  file(READ "${IN}" body)
  string(REPLACE "\r\n" "\n" body "${body}")
  string(REPLACE "\n" "\r\n" body "${body}")
  string(ASCII 239 187 191 bom)
  string(REGEX REPLACE "^${bom}" "" body "${body}")
  set(text "${bom}${body}")
else()
  message(FATAL_ERROR "write_text.cmake: KIND must be hour or readme")
endif()
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
