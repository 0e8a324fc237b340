# Installing and packaging vorn like any Unix tool: the manual page goes next
# to the binary's install() rule, and `cpack -G DEB` in a build directory
# makes a Debian package of the two.
#
# Included from the top-level CMakeLists.txt after the binary's install().

include(GNUInstallDirs)

# The manual page, gzipped as Debian wants it. -n keeps the name and the time
# out of the gzip header, so the same page always gives the same bytes.
find_program(VORN_GZIP gzip REQUIRED)
set(VORN_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/docs/vorn.1)
set(VORN_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/vorn.1.gz)
add_custom_command(
  OUTPUT ${VORN_MAN_PAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
  COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${VORN_GZIP} ${VORN_MAN_PAGE} ${VORN_MAN_PAGE_GZ}
  DEPENDS ${VORN_MAN_PAGE}
  COMMENT "Compressing the manual page vorn.1"
  VERBATIM)
add_custom_target(vorn_man_page ALL DEPENDS ${VORN_MAN_PAGE_GZ})
install(FILES ${VORN_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: /usr/bin/vorn and /usr/share/man/man1/vorn.1.gz (the DEB
# generator installs under /usr by default).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vorn developers")
set(CPACK_PACKAGE_CONTACT "vorn developers <vorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen viewer for old PC text files in code page 437")
# The extended description, in lines short enough for the package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vorn shows one plain text file on a fixed 80 x 25 colour screen inside the"
  "terminal, 18 lines at a time, scrolled with the cursor and page keys."
  "It reads files the way old PC software wrote them: lines ended by CR LF"
  "or by CR alone, a Ctrl-Z end mark, and code page 437 bytes (box drawing,"
  "block shading, accented letters), each shown as its own glyph on a UTF-8"
  "terminal.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vorn)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vorn_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vorn developers <vorn@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the binary links against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

find_program(VORN_DPKG dpkg)
if(VORN_DPKG)
  execute_process(
    COMMAND ${VORN_DPKG} --print-architecture
    OUTPUT_VARIABLE VORN_DEB_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE VORN_DPKG_RESULT)
  if(VORN_DPKG_RESULT EQUAL 0 AND VORN_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VORN_DEB_ARCHITECTURE})
  endif()
endif()

# `cpack --config CPackSourceConfig.cmake` packs the sources without build
# trees or git's files (.git is a file in a worktree). CPack writes these
# patterns into its config files as they are, without escaping them again,
# so a dot is matched with [.]: a backslash would reach the config file as
# a bad escape sequence.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git$" "/[.]git/" "/build/" "[.]swp$")

include(CPack)
