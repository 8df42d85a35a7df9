# Finds the install prefix of a set of libraries that one of the scripts/install-*-deps.sh
# scripts builds into a per-machine cache, anew at every configure, so a build tree configured
# before the script ran finds the libraries once it has.
#
# vk_find_library_cache(<out> CACHE_VAR <var> ENV <env> DIR <folder name> SCRIPT <script>)
# <var> (a cache variable) names the prefix when set by hand. Unset, the prefix is <cache>/current
# of the first cache that has one: $<env>, /var/cache/<folder name>,
# ${XDG_CACHE_HOME:-~/.cache}/<folder name> (the script's own choices). None: a fatal error naming
# the script.
function(vk_find_library_cache out)
  cmake_parse_arguments(A "" "CACHE_VAR;ENV;DIR;SCRIPT" "" ${ARGN})
  set(${A_CACHE_VAR} "" CACHE PATH "Install prefix of the libraries built by ${A_SCRIPT}; empty: found at every configure")
  if(${A_CACHE_VAR})
    set(candidates "${${A_CACHE_VAR}}")
  else()
    set(candidates "")
    if(DEFINED ENV{${A_ENV}} AND NOT "$ENV{${A_ENV}}" STREQUAL "")
      list(APPEND candidates "$ENV{${A_ENV}}/current")
    endif()
    list(APPEND candidates "/var/cache/${A_DIR}/current")
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      list(APPEND candidates "$ENV{XDG_CACHE_HOME}/${A_DIR}/current")
    elseif(DEFINED ENV{HOME})
      list(APPEND candidates "$ENV{HOME}/.cache/${A_DIR}/current")
    endif()
  endif()
  foreach(c IN LISTS candidates)
    if(IS_DIRECTORY "${c}/lib")
      set(${out} "${c}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(${A_CACHE_VAR})
    message(FATAL_ERROR "${A_CACHE_VAR}=${${A_CACHE_VAR}} holds no libraries (no lib/ folder): set it to the prefix "
                        "that ${A_SCRIPT} made, or clear it (-U${A_CACHE_VAR}) to have it found")
  endif()
  list(JOIN candidates ", " tried)
  message(FATAL_ERROR "No libraries built by ${A_SCRIPT} (looked in ${tried}): run bash ${A_SCRIPT} first, "
                      "then configure again")
endfunction()
