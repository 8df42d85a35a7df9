# vk_write_size_list(<runtime dir> <size list>): one line "path=size" per file below the runtime
# folder, in name order; in the path a blank is written "\ " and a separator "\\". Symbolic links
# are not listed (their targets are). Names the format cannot carry (with "=", a backslash or a
# line break) stop the build.
cmake_policy(SET CMP0009 NEW)  # GLOB_RECURSE does not walk through linked folders
function(vk_write_size_list dir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  set(text "")
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${dir}/${f})
      continue()
    endif()
    if(f MATCHES "[=\\\\\n\r]")
      message(FATAL_ERROR "size list: the name cannot be written: ${f}")
    endif()
    file(SIZE ${dir}/${f} size)
    string(REPLACE " " "\\ " escaped "${f}")
    string(REPLACE "/" "\\\\" escaped "${escaped}")
    string(APPEND text "${escaped}=${size}\n")
  endforeach()
  file(WRITE ${out}.new "${text}")
  file(RENAME ${out}.new ${out})
endfunction()

# As a script: cmake -DDIR=<runtime dir> -DOUT=<size list> -P size_list.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vk_write_size_list(${DIR} ${OUT})
endif()
