# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads), run
# through Wine:
#
#   cmake -S . -B build/mingw -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DRV_BUILD_GUI=OFF -DRV_BUILD_BENCH=OFF
#
# Needs g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev and wine. The runtime
# (libgcc, libstdc++, winpthread) and zlib are linked statically, so the
# executables need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(rv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${rv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${rv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${rv_mingw}-windres)

# Libraries from the MinGW tree; header-only packages (CLI11, nlohmann-json)
# and GoogleTest's sources from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${rv_mingw} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The static zlib, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(RV_WINE NAMES wine wine64)
if(RV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RV_WINE})
endif()
