# The Windows build's SDK packages: stages sdk-win-x64 (vorkantel.exe, the Windows 7-Zip as
# bin/7zr.exe, rcedit as bin/rcedit.exe, the runtime's size list) and the packages a Windows project
# installs beside it (vorkantel, @vorkantel/api) under OUT/node_modules, and packs each with npm pack
# into OUT/tarballs for an npm install on Windows. A program left empty is left out of the package.
# cmake -DSRC= -DOUT= -DVERSION= -DTOOL= -DSIZE_LIST= [-DSEVEN_ZIP=] [-DRCEDIT=] [-DNPM=] -P stage_packages_win.cmake
cmake_minimum_required(VERSION 3.25)

set(packages "sdk-win-x64=@vorkantel/sdk-win-x64" "api=@vorkantel/api" "vorkantel=vorkantel")
set(VORKANTEL_VERSION ${VERSION})
set(staged "")
foreach(entry IN LISTS packages)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dest)
  set(dir ${OUT}/node_modules/${dest})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SRC}/${src}/ DESTINATION ${dir} PATTERN "package.json.in" EXCLUDE)
  configure_file(${SRC}/${src}/package.json.in ${dir}/package.json @ONLY)
  list(APPEND staged ${dir})
endforeach()

set(bin ${OUT}/node_modules/@vorkantel/sdk-win-x64/bin)
file(MAKE_DIRECTORY ${bin})
file(COPY_FILE ${TOOL} ${bin}/vorkantel.exe)
file(COPY_FILE ${SIZE_LIST} ${bin}/vorkantel-win-x64.info)
foreach(entry "SEVEN_ZIP=7zr.exe" "RCEDIT=rcedit.exe")
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 var)
  list(GET parts 1 name)
  if(${var})
    file(COPY_FILE ${${var}} ${bin}/${name})
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT}/tarballs)
file(MAKE_DIRECTORY ${OUT}/tarballs)
if(NOT NPM)
  message(WARNING "npm not found: the Windows SDK packages are staged in ${OUT}/node_modules but not packed")
  return()
endif()
foreach(dir IN LISTS staged)
  execute_process(COMMAND ${NPM} pack --silent --pack-destination ${OUT}/tarballs
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm pack failed in ${dir}:\n${out}")
  endif()
endforeach()
