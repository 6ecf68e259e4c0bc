# Cross-compiling for 64-bit Windows with Debian's MinGW-w64.
# The posix-threads compilers: Qt needs std::thread and std::mutex, which the
# win32-threads flavour of GCC 12 lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triplet}-windres)
set(CMAKE_AR           /usr/bin/${_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_triplet}-ranlib CACHE FILEPATH "")

# Look for libraries and headers only in the MinGW sysroot and the prefixes
# given (the static Qt), never among the Linux host's; programs come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config would hand out Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Prefixes given on the command line (the static Qt) are searched as they are,
# not inside the MinGW sysroot.
foreach(_prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH "${_prefix}")
endforeach()
