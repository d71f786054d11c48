# Installing and packaging the program. On Linux: the program, a launcher that gives it a
# folder of the user's own, the menu entry, the icon in the sizes a desktop asks for, the demo
# chime, and a Debian package of all of it (cpack -G DEB). On Windows: a zip of the program
# with a sample hour.ini, the chime and a Japanese read-me (cpack -G ZIP).
if(NOT TARGET porone)
  return()  # a core-only build has nothing to install
endif()

set(PORONE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(porone_staged ${CMAKE_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME porone)
set(CPACK_PACKAGE_VENDOR "Porone developers")
set(CPACK_PACKAGE_CONTACT "Porone developers <porone@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly time signal for the desktop")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  add_custom_command(OUTPUT ${porone_staged}/chime.wav
    COMMAND ${PORONE_TOOLS_DIR}/make_chime ${porone_staged}/chime.wav
    DEPENDS porone_tools
    COMMENT "Writing the demo chime")
  # The sample names the chime by a relative path: the program opens it from the current
  # directory, the folder it read hour.ini from, so it plays wherever the folder is unpacked.
  add_custom_command(OUTPUT ${porone_staged}/hour.ini
    COMMAND ${CMAKE_COMMAND} -DKIND=hour -DSOUND=chime.wav -DOUT=${porone_staged}/hour.ini
            -P ${PORONE_PACKAGING_DIR}/write_text.cmake
    DEPENDS ${PORONE_PACKAGING_DIR}/write_text.cmake
    COMMENT "Writing the sample hour.ini")
  add_custom_command(OUTPUT ${porone_staged}/readme.txt
    COMMAND ${CMAKE_COMMAND} -DKIND=readme -DIN=${PORONE_PACKAGING_DIR}/windows/readme-ja.txt
            -DOUT=${porone_staged}/readme.txt -P ${PORONE_PACKAGING_DIR}/write_text.cmake
    DEPENDS ${PORONE_PACKAGING_DIR}/write_text.cmake ${PORONE_PACKAGING_DIR}/windows/readme-ja.txt
    COMMENT "Writing the read-me")
  add_custom_target(porone_windows_folder ALL DEPENDS
    ${porone_staged}/chime.wav ${porone_staged}/hour.ini ${porone_staged}/readme.txt)

  # The zip is one folder that holds everything side by side: the program runs where the user
  # unpacks it and keeps its two files there. Only this component goes into the zip, so the
  # program's own rule (bin/) adds no second copy; a plain cmake --install leaves it out.
  install(TARGETS porone RUNTIME DESTINATION . COMPONENT windows_folder EXCLUDE_FROM_ALL)
  install(FILES ${porone_staged}/hour.ini ${porone_staged}/chime.wav ${porone_staged}/readme.txt
    DESTINATION . COMPONENT windows_folder EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME porone-${PROJECT_VERSION}-win32)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};porone;windows_folder;/")
  include(CPack)
  return()
endif()

# The icon drawn in window/icon.cpp, as PNG files in the sizes of the hicolor theme.
set(porone_icon_sizes 16 32 48 64 128 256)
set(porone_icons)
foreach(size IN LISTS porone_icon_sizes)
  list(APPEND porone_icons ${porone_staged}/icons/${size}x${size}/apps/porone.png)
endforeach()
add_custom_command(OUTPUT ${porone_icons}
  COMMAND ${PORONE_TOOLS_DIR}/make_icons ${porone_staged}/icons
  DEPENDS porone_tools
  COMMENT "Writing the icon as PNG files")
add_custom_command(OUTPUT ${porone_staged}/chime.wav
  COMMAND ${PORONE_TOOLS_DIR}/make_chime ${porone_staged}/chime.wav
  DEPENDS porone_tools
  COMMENT "Writing the demo chime")
# What Debian asks of a package's documents: the manual pages and the change log compressed
# with gzip's best, without a name or a time stamp inside, so that a rebuild gives equal bytes.
set(porone_gzipped)
foreach(source man/porone.1 man/porone-launcher.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(gzipped ${porone_staged}/doc/${name}.gz)
  # The folder is made here: every generator runs the command, only some make its folder.
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${porone_staged}/doc
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PORONE_PACKAGING_DIR}/${source} ${gzipped}
    DEPENDS ${PORONE_PACKAGING_DIR}/${source}
    VERBATIM)
  list(APPEND porone_gzipped ${gzipped})
endforeach()
add_custom_target(porone_desktop_files ALL
  DEPENDS ${porone_icons} ${porone_staged}/chime.wav ${porone_gzipped})

# The launcher finds the data folder from its own folder, so it needs no absolute path baked
# in and works in a moved tree, a cmake --install --prefix and a staged package alike.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(PORONE_DATA_FROM_BINDIR ${CMAKE_INSTALL_FULL_DATADIR}/porone)
else()
  file(RELATIVE_PATH PORONE_DATA_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR}
       /prefix/${CMAKE_INSTALL_DATADIR}/porone)
endif()
if(PORONE_DATA_FROM_BINDIR MATCHES "'")
  message(FATAL_ERROR "the data folder's path cannot hold a single quote: ${PORONE_DATA_FROM_BINDIR}")
endif()
configure_file(${PORONE_PACKAGING_DIR}/porone-launcher.in ${porone_staged}/porone-launcher @ONLY)

install(PROGRAMS ${porone_staged}/porone-launcher DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${porone_staged}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# The 32 x 32 picture as the window shows it, also where older menus look for icons.
install(FILES ${porone_staged}/icons/32x32/apps/porone.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)
install(FILES ${porone_staged}/chime.wav DESTINATION ${CMAKE_INSTALL_DATADIR}/porone)
# What software centres show of the program (its id is also the stem of its names on the bus).
install(FILES ${PORONE_PACKAGING_DIR}/org.example.Porone.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${porone_staged}/doc/porone.1.gz ${porone_staged}/doc/porone-launcher.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PORONE_PACKAGING_DIR}/debian/copyright ${porone_staged}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE "
  set(PORONE_DESKTOP_TEMPLATE \"${PORONE_PACKAGING_DIR}/porone.desktop.in\")
  set(PORONE_DESKTOP_WORK \"${porone_staged}/desktop\")
  set(PORONE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PORONE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${PORONE_PACKAGING_DIR}/install_desktop.cmake\")")

# The Debian package. Its dependencies on shared libraries come from dpkg-shlibdeps, except
# libpulse's and libsndfile's, which the program opens itself when it first sounds and which are
# named here; a
# Japanese font is needed to read any caption, the rounded one and Qt's Japanese dialogs are
# welcome. Qt's Wayland platform is named too, as the program does not link it: without it a
# Wayland desktop shows the window through Xwayland, and one without Xwayland not at all. Installing through DESTDIR keeps the prefix /usr while staging, so the menu entry
# names /usr/bin/porone-launcher.
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libsndfile1, qt6-wayland, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-motoya-l-maruberi, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ポロネ keeps a list of times of day, each for chosen weekdays, weekly or once,
and plays a WAV file at each of them while the list is armed. The menu entry
keeps the plan in ~/.local/share/porone.")
include(CPack)

if(PORONE_TESTS AND NOT PORONE_SANITIZE)
  add_subdirectory(${PORONE_PACKAGING_DIR}/tests ${CMAKE_BINARY_DIR}/packaging-tests)
endif()
