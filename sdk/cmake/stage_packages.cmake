# Stages the SDK's npm packages under OUT/node_modules as npm would install them, and packs those
# of this host with npm pack into OUT/tarballs (skipped when npm is missing). The Windows and macOS
# SDK packages are staged only: npm installs them on their own hosts alone.
# cmake -DSRC= -DOUT= -DVERSION= -DTOOL= -DSEVEN_ZIP= -DSIZE_LIST= -DWIN_SIZE_LIST= -DMAC_SIZE_LIST=
#       [-DRCEDIT=] [-DNPM=] -P stage_packages.cmake
cmake_minimum_required(VERSION 3.25)

# source folder -> install path below node_modules
set(packages
  "sdk-linux-x64=@vorkantel/sdk-linux-x64"
  "cli=@vorkantel/cli"
  "native=@vorkantel/native"
  "api=@vorkantel/api"
  "vorkantel=vorkantel")
set(other_host_packages
  "sdk-win-x64=@vorkantel/sdk-win-x64"
  "sdk-darwin-arm64=@vorkantel/sdk-darwin-arm64")

set(exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VORKANTEL_VERSION ${VERSION})
set(staged "")
foreach(entry IN LISTS packages other_host_packages)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dest)
  set(dir ${OUT}/node_modules/${dest})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SRC}/${src}/ DESTINATION ${dir} PATTERN "package.json.in" EXCLUDE)
  configure_file(${SRC}/${src}/package.json.in ${dir}/package.json @ONLY)
  if(entry IN_LIST packages)
    list(APPEND staged ${dir})
  endif()
endforeach()

# stage_tool(<package> <program suffix>): the tool and 7-Zip in the package's bin folder. The tool
# is this host's binary in every SDK package; on an emulated host it runs as it is.
function(stage_tool package suffix)
  set(bin ${OUT}/node_modules/@vorkantel/${package}/bin)
  file(MAKE_DIRECTORY ${bin})
  file(COPY_FILE ${TOOL} ${bin}/vorkantel${suffix})
  file(COPY_FILE ${SEVEN_ZIP} ${bin}/7zr${suffix})
  file(CHMOD ${bin}/vorkantel${suffix} ${bin}/7zr${suffix} PERMISSIONS ${exec_perms})
endfunction()

set(modules ${OUT}/node_modules/@vorkantel)
stage_tool(sdk-linux-x64 "")
file(COPY_FILE ${SIZE_LIST} ${modules}/sdk-linux-x64/bin/vorkantel-linux-x64.info)

stage_tool(sdk-win-x64 .exe)
file(COPY_FILE ${WIN_SIZE_LIST} ${modules}/sdk-win-x64/bin/vorkantel-win-x64.info)
if(RCEDIT)
  file(COPY_FILE ${RCEDIT} ${modules}/sdk-win-x64/bin/rcedit.exe)
  file(CHMOD ${modules}/sdk-win-x64/bin/rcedit.exe PERMISSIONS ${exec_perms})
endif()

stage_tool(sdk-darwin-arm64 "")
# One runtime serves both architectures, so both size lists are the same list.
file(COPY_FILE ${MAC_SIZE_LIST} ${modules}/sdk-darwin-arm64/bin/vorkantel-mac-arm.info)
file(COPY_FILE ${MAC_SIZE_LIST} ${modules}/sdk-darwin-arm64/bin/vorkantel-mac-x64.info)

file(REMOVE_RECURSE ${OUT}/tarballs)
file(MAKE_DIRECTORY ${OUT}/tarballs)
if(NPM)
  foreach(dir IN LISTS staged)
    execute_process(COMMAND ${NPM} pack --silent --pack-destination ${OUT}/tarballs
      WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "npm pack failed in ${dir}:\n${out}")
    endif()
  endforeach()
else()
  message(WARNING "npm not found: the SDK packages are staged in ${OUT}/node_modules but not packed")
endif()
