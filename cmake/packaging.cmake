# Installing and packaging vorn like any Unix tool: the manual page goes next
# to the binary's install() rule, the licence and the changelog to the
# documentation directory, and `cpack -G DEB` in a build directory makes a
# Debian package of them. The RPM build file is written into the build directory
# too (cmake/rpm.cmake), for make rpm.
#
# Included from the top-level CMakeLists.txt after the binary's install().

include(GNUInstallDirs)

find_program(VORN_GZIP gzip REQUIRED)

# vorn_gzip(NAME SOURCE OUTPUT): a build rule that compresses SOURCE into
# OUTPUT as Debian wants its manual pages and documents: -9, and -n to keep
# the name and the time out of the gzip header, so the same text always
# gives the same bytes.
function(vorn_gzip name source output)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${VORN_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

# The manual page.
set(VORN_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/docs/vorn.1)
set(VORN_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/vorn.1.gz)
vorn_gzip("the manual page vorn.1" ${VORN_MAN_PAGE} ${VORN_MAN_PAGE_GZ})
add_custom_target(vorn_man_page ALL DEPENDS ${VORN_MAN_PAGE_GZ})
install(FILES ${VORN_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The maintainer, in the package's control file and in the changelog. Debian
# wants a name and a mail address there, and the project has no mailbox. An
# address on localhost is wrong (lintian: bogus-mail-host), and a made-up
# one on a real-looking domain would send mail to whoever owns it. The
# top-level domain .invalid is reserved (RFC 2606, RFC 6761) for names that
# are sure never to exist and plainly so: the address is well formed, as
# lintian wants, and nobody can take it for a real one. Replace it once the
# project has an address of its own.
set(VORN_MAINTAINER "vorn developers <maintainers@vorn.invalid>")

# --- The copyright file --------------------------------------------------------

# usr/share/doc/vorn/copyright in Debian's machine-readable format
# (copyright-format 1.0), made from LICENSE: its copyright line and its
# licence text, under the short name Debian gives the MIT licence's text,
# Expat ("MIT" names several different licences there).
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE VORN_LICENSE)
if(NOT VORN_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEAR HOLDER' line followed by the licence text")
endif()
set(VORN_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" VORN_LICENSE_TEXT)
# In a field's continuation lines every line starts with a space and an
# empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" VORN_LICENSE_TEXT "${VORN_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VORN_LICENSE_TEXT "${VORN_LICENSE_TEXT}")
string(CONCAT VORN_COPYRIGHT_FILE
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vorn\n"
  "\n"
  "Files: *\n"
  "Copyright: ${VORN_COPYRIGHT}\n"
  "License: Expat\n"
  " ${VORN_LICENSE_TEXT}\n")

# --- The changelogs -------------------------------------------------------------

# The .deb is a native package (its version has no Debian revision), so its
# one changelog, usr/share/doc/vorn/changelog.gz, is the project's own:
# CHANGELOG.md in Debian's changelog format. The RPM build file's %changelog is
# the same text in the RPM's format (cmake/rpm.cmake). Each version is the
# first release of its RPM.
set(VORN_RPM_RELEASE 1)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

# vorn_write_if_changed(FILE TEXT): writes TEXT to FILE unless it holds it
# already, so a new configure does not make the file's rule run again.
function(vorn_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

vorn_changelogs(VORN_CHANGELOG_FILE VORN_RPM_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  "${VORN_MAINTAINER}" ${VORN_RPM_RELEASE})
# A new version's heading in CHANGELOG.md or a new LICENSE configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

set(VORN_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
vorn_write_if_changed(${VORN_DOC_DIR}/copyright "${VORN_COPYRIGHT_FILE}")
vorn_write_if_changed(${VORN_DOC_DIR}/changelog "${VORN_CHANGELOG_FILE}")
vorn_gzip("the changelog" ${VORN_DOC_DIR}/changelog ${VORN_DOC_DIR}/changelog.gz)
add_custom_target(vorn_docs ALL DEPENDS ${VORN_DOC_DIR}/changelog.gz)
# share/doc/vorn (the licence goes with every copy of the program).
install(FILES ${VORN_DOC_DIR}/copyright ${VORN_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- The binary as Debian ships binaries -------------------------------------

# A stripped install (cmake --install --strip, and every cpack run here)
# also drops the .comment and .note sections, which hold only the
# compiler's name and version: plain strip keeps them. Debian's own
# packaging strips binaries the same way (lintian:
# binary-has-unneeded-section).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorn\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# --- The Debian package --------------------------------------------------------

# /usr/bin/vorn, /usr/share/man/man1/vorn.1.gz, and the copyright and the
# changelog in /usr/share/doc/vorn (the DEB generator installs under /usr by
# default).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vorn developers")
set(CPACK_PACKAGE_CONTACT "${VORN_MAINTAINER}")
# The summary is the manual page's NAME line, and the extended description
# says what the README's opening and the manual page's DESCRIPTION say.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen viewer for old PC text files in code page 437")
# The extended description, in lines short enough for the package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vorn shows one plain text file on a fixed 80 x 25 colour screen inside the"
  "terminal: a blue title band, a double-line frame with the file's name and"
  "the keys in its edges, and 18 lines of text at a time, scrolled with the"
  "cursor and page keys. It is for the files that modern tools show badly:"
  "text written on old PCs, with CR LF or CR line ends, a Ctrl-Z end mark,"
  "and code page 437 bytes for box drawing, block shading and accented"
  "letters. Every byte is shown as its code page 437 glyph on a UTF-8"
  "terminal, so menus, tables and frames drawn with those bytes look the way"
  "they were drawn. vorn reads the whole file into memory and never changes"
  "it.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vorn)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vorn_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORN_MAINTAINER}")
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

include(${CMAKE_CURRENT_LIST_DIR}/rpm.cmake)
include(CPack)
