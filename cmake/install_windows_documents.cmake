# Installs the documents of the Windows ZIP, made at install time as text
# files with CR LF line ends, as Notepad and every Windows user expects:
# README.txt, from packaging/windows/README.txt.in and the parts of
# README.md marked for it (so that a fact lives in one place), the licence,
# and the cut-off table beside the pictures.
#
# Set by the install rule that includes this: TARNVALE_SOURCE_DIR.

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Markdown read as plain text: no backticks, no bold, links as their words,
# headings underlined.
function(plain_text markdown result)
  string(REPLACE "`" "" text "${markdown}")
  string(REPLACE "**" "" text "${text}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${text}")
  string(REGEX MATCHALL "(^|\n)### [^\n]*" headings "${text}")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^\n?### " "" title "${heading}")
    string(LENGTH "${title}" length)
    string(REPEAT "-" ${length} underline)
    string(REPLACE "### ${title}\n" "${title}\n${underline}\n" text "${text}")
  endforeach()
  # The cut-off table is a text file in the ZIP.
  string(REPLACE "filter_response.md" "filter_response.txt" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(install_text text target)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The parts of a Markdown file marked for README.txt, as plain text.
function(parts_for_readme_txt file result)
  file(READ "${file}" markdown)
  set(begin_marker "<!-- for README.txt: begin -->\n")
  set(end_marker "<!-- for README.txt: end -->")
  string(LENGTH "${begin_marker}" begin_length)
  set(parts "")
  string(FIND "${markdown}" "${begin_marker}" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${file} has no part marked for README.txt")
  endif()
  while(NOT begin EQUAL -1)
    math(EXPR start "${begin} + ${begin_length}")
    string(SUBSTRING "${markdown}" ${start} -1 markdown)
    string(FIND "${markdown}" "${end_marker}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${file}: a part for README.txt has no end")
    endif()
    string(SUBSTRING "${markdown}" 0 ${end} part)
    string(APPEND parts "${part}\n")
    string(FIND "${markdown}" "${begin_marker}" begin)
  endwhile()
  plain_text("${parts}" parts)
  set(${result} "${parts}" PARENT_SCOPE)
endfunction()

parts_for_readme_txt("${TARNVALE_SOURCE_DIR}/README.md" from_the_readme)
parts_for_readme_txt("${TARNVALE_SOURCE_DIR}/doc/README.md" from_the_picture_guide)
file(READ "${TARNVALE_SOURCE_DIR}/packaging/windows/README.txt.in" windows_readme)
string(REPLACE "@FROM_THE_README@" "${from_the_readme}" windows_readme "${windows_readme}")
string(REPLACE "@FROM_THE_PICTURE_GUIDE@" "${from_the_picture_guide}" windows_readme
               "${windows_readme}")
install_text("${windows_readme}" "${destination}/README.txt")

file(READ "${TARNVALE_SOURCE_DIR}/LICENSE" licence)
install_text("${licence}" "${destination}/LICENSE.txt")
file(READ "${TARNVALE_SOURCE_DIR}/doc/filter_response.md" table)
install_text("${table}" "${destination}/pictures/filter_response.txt")
