# Finds the install prefix of a set of libraries that one of the scripts/install-*-deps.sh
# scripts builds into a per-machine cache, anew at every configure, so a build tree configured
# before the script ran finds the libraries once it has.
#
# vk_find_library_cache(<out> CACHE_VAR <var> ENV <env> DIR <folder name> SCRIPT <script>)
# <var> (a cache variable) names the prefix when set by hand. Unset, the prefix is <cache>/current
# of the cache that scripts/lib/library-cache.sh picks from $<env> and <folder name> (the rule the
# install scripts use as well). No libraries there: a fatal error naming the script.
function(vk_find_library_cache out)
  cmake_parse_arguments(A "" "CACHE_VAR;ENV;DIR;SCRIPT" "" ${ARGN})
  set(${A_CACHE_VAR} "" CACHE PATH "Install prefix of the libraries built by ${A_SCRIPT}; empty: found at every configure")
  if(${A_CACHE_VAR})
    set(candidate "${${A_CACHE_VAR}}")
  else()
    execute_process(COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/lib/library-cache.sh" ${A_ENV} ${A_DIR}
                    OUTPUT_VARIABLE cache_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR cache_dir STREQUAL "")
      message(FATAL_ERROR "scripts/lib/library-cache.sh could not name the cache of ${A_SCRIPT}")
    endif()
    set(candidate "${cache_dir}/current")
  endif()
  if(IS_DIRECTORY "${candidate}/lib")
    set(${out} "${candidate}" PARENT_SCOPE)
    return()
  endif()
  if(${A_CACHE_VAR})
    message(FATAL_ERROR "${A_CACHE_VAR}=${${A_CACHE_VAR}} holds no libraries (no lib/ folder): set it to the prefix "
                        "that ${A_SCRIPT} made, or clear it (-U${A_CACHE_VAR}) to have it found")
  endif()
  message(FATAL_ERROR "No libraries built by ${A_SCRIPT} (looked in ${candidate}): run bash ${A_SCRIPT} first, "
                      "then configure again")
endfunction()
