# Read after project() in the dist build (cmake/static-linux.cmake): every library is found as its
# static archive, also where pkg-config names it with -l.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
