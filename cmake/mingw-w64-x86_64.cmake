# Cross-builds the Windows (x86-64) installation with Debian's mingw-w64.
#
# Uses the posix-threads variant of the compiler, which std::thread needs,
# and links everything statically, so the installed folder needs no compiler
# runtime DLLs (libstdc++, libgcc, libwinpthread). Module libraries export
# their functions with undecorated names (--kill-at strips a 32-bit
# __stdcall "@N" suffix; 64-bit names carry none).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OCULIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OCULIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OCULIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OCULIX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${OCULIX_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OCULIX_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers, libraries and packages of the target come from the mingw-w64
# sysroot and from OCULIX_WINDOWS_PREFIX, where scripts/build-windows
# installs the dependencies it builds for Windows; programs run at build time
# come from the host. pkg-config looks at the same places only, never at the
# host's libraries.
set(OCULIX_WINDOWS_PREFIX "" CACHE PATH
    "Prefix of the dependencies built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OCULIX_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${OCULIX_MINGW_TRIPLET} ${OCULIX_WINDOWS_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR}
    "${OCULIX_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${OCULIX_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC assumes 32- and 64-byte stack alignment for AVX spills, which the
# Windows x64 ABI does not give (it guarantees 16): aligned vector moves on
# the stack would fault. The assembler writes them as unaligned moves, which
# cost the same on current processors.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")
set(CMAKE_MODULE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--kill-at")

# Programs built for Windows run on this host under Wine (try_run, tests).
find_program(OCULIX_WINE NAMES wine64 wine
             PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OCULIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OCULIX_WINE})
endif()
