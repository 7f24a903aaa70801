# Installs what is made at install time on Unix: the manual page, naming
# the folder the documents went to under this install's prefix (given with
# --prefix, or /usr for the Debian package), and the changelogs, each
# compressed as Debian wants it, with no name or time in the gzip header;
# and the README, its links led to what is installed beside it.
#
# Set by the install rule that includes this: TARNVALE_SOURCE_DIR,
# TARNVALE_BUILD_DIR, TARNVALE_MANDIR and TARNVALE_DOCDIR (relative to the
# prefix) and TARNVALE_GZIP.

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(documents "${CMAKE_INSTALL_PREFIX}/${TARNVALE_DOCDIR}")
set(made "${TARNVALE_BUILD_DIR}/packaging")
file(MAKE_DIRECTORY "${made}")

# The page names the Debian package's folder; another prefix gets its own.
file(READ "${TARNVALE_SOURCE_DIR}/doc/tarnvale.1" page)
string(REPLACE "/usr/share/doc/tarnvale" "${documents}" page "${page}")
file(WRITE "${made}/tarnvale.1" "${page}")

function(install_compressed source target)
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  message(STATUS "Installing: ${target}")
  execute_process(COMMAND "${TARNVALE_GZIP}" -9 -n -c "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

install_compressed("${made}/tarnvale.1" "${destination}/${TARNVALE_MANDIR}/man1/tarnvale.1.gz")
install_compressed("${TARNVALE_SOURCE_DIR}/NEWS.md"
                   "${destination}/${TARNVALE_DOCDIR}/changelog.gz")
install_compressed("${TARNVALE_SOURCE_DIR}/packaging/debian/changelog"
                   "${destination}/${TARNVALE_DOCDIR}/changelog.Debian.gz")

# The README's links lead to the sources; installed, they lead to what the
# documents folder holds: the licence is in copyright (a second licence file
# beside it is one too many for Debian), the news in changelog.gz, and the
# manual is read with man. What only the sources hold is left out.
file(READ "${TARNVALE_SOURCE_DIR}/README.md" readme)
function(lead_elsewhere source installed)
  string(FIND "${readme}" "${source}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "README.md no longer holds ${source}: mend ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  string(REPLACE "${source}" "${installed}" text "${readme}")
  set(readme "${text}" PARENT_SCOPE)
endfunction()
lead_elsewhere("[LICENSE](LICENSE)" "[copyright](copyright)")
lead_elsewhere(" ([doc/tarnvale.1](doc/tarnvale.1))" "")
lead_elsewhere("[NEWS.md](NEWS.md)" "`changelog.gz` (`zless changelog.gz`)")
lead_elsewhere("<!-- in the sources only: begin -->\n" "<!-- in the sources only -->")
string(REGEX REPLACE "<!-- in the sources only -->.*<!-- in the sources only: end -->\n" ""
                     readme "${readme}")
set(target "${destination}/${TARNVALE_DOCDIR}/README.md")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${readme}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
