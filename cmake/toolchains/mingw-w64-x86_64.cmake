# Cross build for 64-bit Windows with mingw-w64's POSIX thread model (std::thread, std::jthread),
# the same g++ 12 and C++23 as the Linux build. The runtime libraries are linked statically, so an
# .exe needs no DLL beside it. Libraries come from the folder scripts/windows-deps fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

if(NOT VREL_WINDOWS_DEPS)
  if(DEFINED ENV{VREL_WINDOWS_DEPS})
    set(VREL_WINDOWS_DEPS $ENV{VREL_WINDOWS_DEPS})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(VREL_WINDOWS_DEPS $ENV{XDG_CACHE_HOME}/vrel-sync/windows-deps/current)
  else()
    set(VREL_WINDOWS_DEPS $ENV{HOME}/.cache/vrel-sync/windows-deps/current)
  endif()
endif()
set(VREL_WINDOWS_DEPS ${VREL_WINDOWS_DEPS} CACHE PATH "Folder of the Windows libraries (scripts/windows-deps)")
# try_compile projects see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VREL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${VREL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test binaries run under Wine. Debian's wine64 package keeps its loader out of PATH.
find_program(VREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VREL_WINE})
endif()
