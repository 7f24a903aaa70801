# Cross-builds the tool for 64-bit Windows with MinGW-w64 and runs what it
# builds (tests, test discovery) under Wine:
#
#   cmake -S . -B build/windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Needs the Debian packages g++-mingw-w64-x86-64-posix and wine64.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix flavour: its libstdc++ has std::thread and std::mutex, which
# GoogleTest uses; the -win32 one lacks them.
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that runs on a bare Windows: the C++ runtime, libgcc and
# winpthreads are linked in, not looked for as DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine in a prefix inside the build folder.
# try_compile projects (CMAKE_IN_TRY_COMPILE) read this file too; they run
# nothing, so only the real build creates the prefix, once, now rather than
# in the first of several tests started together.
set(WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN} ${WINE_PREFIX})
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${WINE_PREFIX}/.prepared)
  message(STATUS "Creating the Wine prefix ${WINE_PREFIX}")
  execute_process(COMMAND ${WINE_RUN} ${WINE_PREFIX} --prepare RESULT_VARIABLE wine_prepared)
  if(NOT wine_prepared EQUAL 0)
    message(FATAL_ERROR "Could not create the Wine prefix (is wine64 installed?)")
  endif()
endif()
