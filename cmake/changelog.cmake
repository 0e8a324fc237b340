# CHANGELOG.md written out as the packages' changelogs: Debian's changelog
# format for the .deb's usr/share/doc/vorn/changelog.gz, and the RPM build
# file's %changelog. CHANGELOG.md's rules are at its top; a line that breaks them
# stops the configure with its number, as does a line of more than 80
# characters in the Debian changelog (what Debian's tools and lintian take).
#
#   vorn_changelogs(DEB_OUT RPM_OUT MARKDOWN_FILE MAINTAINER RPM_RELEASE)

# vorn_changelog_date(OUT DATE): sets OUT_WEEKDAY, OUT_DAY, OUT_MONTH and
# OUT_YEAR for DATE (YYYY-MM-DD): "Wed", "23", "Dec", "2026".
function(vorn_changelog_date out date)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: ${date} is not a date YYYY-MM-DD")
  endif()
  set(day_digits ${CMAKE_MATCH_3})
  # 1 prefixed and taken off again, so 08 and 09 are not read as octal.
  math(EXPR year "1${CMAKE_MATCH_1} - 10000")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "CHANGELOG.md: ${date} is not a date YYYY-MM-DD")
  endif()
  # The day of the week by Sakamoto's method, 0 for Sunday.
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out}_WEEKDAY ${weekday_name} PARENT_SCOPE)
  set(${out}_DAY ${day_digits} PARENT_SCOPE)
  set(${out}_MONTH ${month_name} PARENT_SCOPE)
  set(${out}_YEAR ${year} PARENT_SCOPE)
endfunction()

# vorn_changelogs(DEB_OUT RPM_OUT MARKDOWN_FILE MAINTAINER RPM_RELEASE): both
# changelogs from one reading of MARKDOWN_FILE.
#
# Debian's: every version goes to "unstable", the distribution a new version
# names when nothing else is meant, dated at midnight UTC ("Wed, 23 Dec 2026
# 00:00:00 +0000"); an item is "  * TEXT" and its next lines "    TEXT".
#
# The RPM's: a version's heading line is "* Wed Dec 23 2026 MAINTAINER -
# VERSION-RPM_RELEASE"; its items keep CHANGELOG.md's "- " and two-space
# indent, and a % is written %% (rpm expands macros in %changelog too).
#
# The lines are taken one at a time with string(FIND), never as a CMake
# list, so that the text's semicolons and brackets stay as they are.
function(vorn_changelogs deb_out rpm_out markdown maintainer rpm_release)
  file(READ ${markdown} text)
  set(deb "")
  set(rpm "")
  set(deb_entry_end "")  # the trailer line of the version being written
  set(state preamble)  # preamble, heading (no item yet) or item
  set(number 0)
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    math(EXPR number "${number} + 1")
    set(where "${markdown}:${number}")

    if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ([0-9-]+)$")
      if(state STREQUAL heading)
        message(FATAL_ERROR "${where}: the version above has no items")
      endif()
      set(version ${CMAKE_MATCH_1})
      vorn_changelog_date(date ${CMAKE_MATCH_2})
      if(NOT deb STREQUAL "")
        string(APPEND deb "${deb_entry_end}\n")
        string(APPEND rpm "\n")
      endif()
      string(APPEND deb "vorn (${version}) unstable; urgency=medium\n\n")
      set(deb_entry_end "\n -- ${maintainer}  ${date_WEEKDAY}, ${date_DAY} ${date_MONTH} ${date_YEAR} 00:00:00 +0000\n")
      string(APPEND rpm "* ${date_WEEKDAY} ${date_MONTH} ${date_DAY} ${date_YEAR} ${maintainer} - ${version}-${rpm_release}\n")
      set(state heading)
      continue()
    elseif(state STREQUAL preamble OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^- ([^ ].*)$")
      set(debian_line "  * ${CMAKE_MATCH_1}")
      set(state item)
    elseif(line MATCHES "^  ([^ ].*)$" AND state STREQUAL item)
      set(debian_line "    ${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${where}: neither a version heading, an item nor an item's next line")
    endif()
    string(LENGTH "${debian_line}" length)
    if(length GREATER 80)
      message(FATAL_ERROR "${where}: too long for the Debian changelog (at most 78 characters)")
    endif()
    string(APPEND deb "${debian_line}\n")
    string(REPLACE "%" "%%" rpm_line "${line}")
    string(APPEND rpm "${rpm_line}\n")
  endwhile()
  if(NOT state STREQUAL item)
    message(FATAL_ERROR "${markdown}: no version with items")
  endif()
  string(APPEND deb "${deb_entry_end}")
  set(${deb_out} "${deb}" PARENT_SCOPE)
  set(${rpm_out} "${rpm}" PARENT_SCOPE)
endfunction()
