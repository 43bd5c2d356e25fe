# Cross build for Windows 10+ x86_64 with Debian's MinGW-w64.
#
# The -posix compilers are named on purpose: the plain x86_64-w64-mingw32-g++
# is the win32 thread model, where std::mutex and std::thread do not exist.
# Everything links statically, so no libwinpthread/libstdc++ DLL has to travel
# beside the programs. Tests run through Wine's 64-bit loader.
#
# KESTROW_WINDOWS_PREFIX is the folder scripts/windows-deps built the
# third-party libraries into; CMake looks for libraries there and in the
# MinGW system folder only, never in the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

set(KESTROW_WINDOWS_PREFIX "$ENV{KESTROW_WINDOWS_PREFIX}" CACHE PATH
  "Folder of the Windows third-party libraries (scripts/windows-deps prints it)")
# try_compile projects read the toolchain file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROW_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KESTROW_WINDOWS_PREFIX} /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's MinGW zlib ships both an import library and libz.a: take libz.a,
# or whatever links it would need zlib1.dll at run time.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
