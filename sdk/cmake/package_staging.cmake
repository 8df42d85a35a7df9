# Helpers for the scripts that stage the SDK's npm packages (stage_packages*.cmake).

# vk_stage_package(<source folder name> <install path below node_modules>): copies SRC/<folder> to
# OUT/node_modules/<path> afresh, with package.json made from package.json.in for VERSION.
function(vk_stage_package src dest)
  set(VORKANTEL_VERSION ${VERSION})
  set(dir ${OUT}/node_modules/${dest})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SRC}/${src}/ DESTINATION ${dir} PATTERN "package.json.in" EXCLUDE)
  configure_file(${SRC}/${src}/package.json.in ${dir}/package.json @ONLY)
endfunction()

# vk_pack_packages(<staged folders>...): npm pack of each into OUT/tarballs, made afresh; only a
# warning when NPM is empty.
function(vk_pack_packages)
  file(REMOVE_RECURSE ${OUT}/tarballs)
  file(MAKE_DIRECTORY ${OUT}/tarballs)
  if(NOT NPM)
    message(WARNING "npm not found: the SDK packages are staged in ${OUT}/node_modules but not packed")
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    execute_process(COMMAND ${NPM} pack --silent --pack-destination ${OUT}/tarballs
      WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "npm pack failed in ${dir}:\n${out}")
    endif()
  endforeach()
endfunction()
