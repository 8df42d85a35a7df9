# The Windows build's SDK packages: stages sdk-win-x64 (vorkantel.exe, the Windows 7-Zip as
# bin/7zr.exe, rcedit as bin/rcedit.exe, the runtime's size list) and the packages a Windows project
# installs beside it (vorkantel, @vorkantel/cli, @vorkantel/api) under OUT/node_modules, and packs
# each with npm pack into OUT/tarballs for an npm install on Windows. A program left empty is left
# out of the package.
# cmake -DSRC= -DOUT= -DVERSION= -DTOOL= -DSIZE_LIST= [-DSEVEN_ZIP=] [-DRCEDIT=] [-DNPM=] -P stage_packages_win.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
set(staged "")
foreach(entry "sdk-win-x64=@vorkantel/sdk-win-x64" "cli=@vorkantel/cli" "api=@vorkantel/api" "vorkantel=vorkantel")
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dest)
  vk_stage_package(${src} ${dest})
  list(APPEND staged ${OUT}/node_modules/${dest})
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

vk_pack_packages(${staged})
