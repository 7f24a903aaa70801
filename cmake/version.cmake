# Writes the header that tells the build's version: the project's version
# and the commit the sources were built from ("unknown" outside a git
# checkout). Runs at every build; the header is rewritten only when its
# text changes, so that nothing is compiled again for nothing.
#
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P version.cmake

execute_process(
  COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
  OUTPUT_VARIABLE commit
  ERROR_QUIET
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit unknown)
endif()

set(text "#pragma once\n// Made by cmake/version.cmake at build time.\n#define TARNVALE_VERSION \"${VERSION}\"\n#define TARNVALE_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
