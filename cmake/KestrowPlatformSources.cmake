# Platform seams keep one file per system beside a shared header:
# name_posix.cpp, name_linux.cpp, name_xdg.cpp on Linux, name_windows.cpp on
# Windows (tests likewise: *_posix_test.cpp, *_windows_test.cpp). This drops
# the other system's files from a list of sources.
function(kestrow_platform_sources list_var)
  set(sources ${${list_var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(posix|linux|xdg)(_test)?\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${list_var} ${sources} PARENT_SCOPE)
endfunction()
