# Runs at install time, included by the install script: writes the menu entry with the
# launcher's absolute path under the prefix being installed to, which is known only now
# (cmake --install --prefix, CPack). Set by the caller: PORONE_DESKTOP_TEMPLATE,
# PORONE_DESKTOP_WORK (a folder of the build), PORONE_BINDIR and PORONE_DATADIR (as
# GNUInstallDirs gives them, relative to the prefix or absolute).
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${PORONE_${dir}}")
    set(full_${dir} "${PORONE_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${PORONE_${dir}}")
  endif()
endforeach()
set(launcher "${full_BINDIR}/porone-launcher")
if(launcher MATCHES "[\n\r]")
  message(FATAL_ERROR "a menu entry cannot name a launcher whose path has a line break: ${launcher}")
endif()

# Exec is one argument in the desktop entry's quoting: a path with any character outside a
# plain set goes in double quotes with ", `, $ and \ escaped; % stands doubled. Both keys are
# strings of the entry file, in which every backslash is written twice.
set(exec "${launcher}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[^A-Za-z0-9_./+,:=@%-]")
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" PORONE_DESKTOP_EXEC "${exec}")
string(REPLACE "\\" "\\\\" PORONE_DESKTOP_TRYEXEC "${launcher}")

# One file per destination, so that two installs running at once never share one.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry "${PORONE_DESKTOP_WORK}/${destination}/porone.desktop")
configure_file("${PORONE_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${full_DATADIR}/applications" TYPE FILE FILES "${entry}")
