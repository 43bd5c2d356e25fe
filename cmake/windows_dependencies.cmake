# The third-party libraries of the Windows build, as the targets the Linux
# build's CMakeLists.txt files already name. They come from the prefix that
# scripts/windows-deps builds (all static) and from Debian's MinGW packages.
if(NOT KESTROW_WINDOWS_PREFIX OR NOT EXISTS ${KESTROW_WINDOWS_PREFIX}/.complete)
  message(FATAL_ERROR "KESTROW_WINDOWS_PREFIX (\"${KESTROW_WINDOWS_PREFIX}\") is not a complete "
    "dependency prefix: run scripts/windows-deps and pass the folder it prints")
endif()
list(PREPEND CMAKE_PREFIX_PATH ${KESTROW_WINDOWS_PREFIX})

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED CONFIG)
find_package(pugixml REQUIRED CONFIG)
find_package(GTest REQUIRED CONFIG)
find_package(LibArchive REQUIRED)

# A static libcrypto needs the system libraries its Windows code calls.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)

# libarchive was built as a static library only: its header must not ask for
# DLL imports, and it needs zlib and the Windows crypto API (CNG) beside it.
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt)

# Lua is compiled from its .c files (no CMake or pkg-config files of its own);
# the target keeps the name pkg-config gives it on Linux.
find_path(KESTROW_LUA_INCLUDE_DIR lua.hpp PATH_SUFFIXES include/lua5.4 REQUIRED)
find_library(KESTROW_LUA_LIBRARY lua5.4 REQUIRED)
add_library(PkgConfig::LUA INTERFACE IMPORTED)
target_include_directories(PkgConfig::LUA SYSTEM INTERFACE ${KESTROW_LUA_INCLUDE_DIR})
target_link_libraries(PkgConfig::LUA INTERFACE ${KESTROW_LUA_LIBRARY})

# The whole cpp-httplib header (Debian's Linux package installs declarations
# only), for the tests' in-process servers; with TLS and compression as
# Debian's Linux build has them.
find_path(KESTROW_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${KESTROW_HTTPLIB_INCLUDE_DIR})
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
  CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL ZLIB::ZLIB ws2_32 crypt32)

# Boost: only header-only pieces are used (the JSON reader, the date and time
# types the engine uses). Pointing the compiler at all of /usr/include would
# let the build machine's Linux headers shadow MinGW's, so a folder of the
# build holds just a link to /usr/include/boost.
set(KESTROW_BOOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS /usr/include/boost/version.hpp)
  message(FATAL_ERROR "Boost headers not found in /usr/include/boost (scripts/install-deps)")
endif()
file(MAKE_DIRECTORY ${KESTROW_BOOST_INCLUDE_DIR})
file(CREATE_LINK /usr/include/boost ${KESTROW_BOOST_INCLUDE_DIR}/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${KESTROW_BOOST_INCLUDE_DIR})
# No automatic linking of compiled Boost libraries: none is linked.
target_compile_definitions(Boost::headers INTERFACE BOOST_ALL_NO_LIB)
add_library(Boost::date_time INTERFACE IMPORTED)
target_link_libraries(Boost::date_time INTERFACE Boost::headers)
