# Read after project() in the dist build (cmake/static-linux.cmake): every library is found as its
# static archive, also where pkg-config names it with -l, and every program is linked static-pie
# (whatever linker flags a preset or the command line adds).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
add_link_options(-static-pie)
