# With VORN_DEB_FLAGS, the program is compiled and linked with the flags
# Debian builds its own packages with, as dpkg-buildflags gives them, all
# its hardening included (hardening=+all adds immediate binding to the
# defaults). They are asked for once, at configure time, in the source
# directory, as dpkg-buildflags maps file names from there.
#
# Included from the top-level CMakeLists.txt before the program's folders,
# which take the flags from there.

if(NOT VORN_DEB_FLAGS)
  return()
endif()

find_program(VORN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VORN_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "VORN_DEB_FLAGS needs dpkg-buildflags (the Debian package dpkg-dev)")
endif()

# vorn_deb_flags(OUT NAME...): the flags dpkg-buildflags gives for each NAME
# (CPPFLAGS, CXXFLAGS, LDFLAGS), joined by spaces.
function(vorn_deb_flags out)
  set(result "")
  foreach(name IN LISTS ARGN)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${VORN_DPKG_BUILDFLAGS} --get ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND result " ${flags}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

vorn_deb_flags(VORN_DEB_COMPILE_FLAGS CPPFLAGS CXXFLAGS)
vorn_deb_flags(VORN_DEB_LINK_FLAGS LDFLAGS)
string(APPEND CMAKE_CXX_FLAGS "${VORN_DEB_COMPILE_FLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS "${VORN_DEB_LINK_FLAGS}")
message(STATUS "Debian's build flags:${VORN_DEB_COMPILE_FLAGS};${VORN_DEB_LINK_FLAGS}")
