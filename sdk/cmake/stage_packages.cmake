# Stages the SDK's npm packages under OUT/node_modules as npm would install them, and packs each
# with npm pack into OUT/tarballs (skipped when npm is missing).
# cmake -DSRC= -DOUT= -DVERSION= -DTOOL= -DSEVEN_ZIP= -DSIZE_LIST= [-DNPM=] -P stage_packages.cmake

# source folder -> install path below node_modules
set(packages
  "sdk-linux-x64=@vorkantel/sdk-linux-x64"
  "cli=@vorkantel/cli"
  "native=@vorkantel/native"
  "api=@vorkantel/api"
  "vorkantel=vorkantel")

set(exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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

set(sdk ${OUT}/node_modules/@vorkantel/sdk-linux-x64)
file(MAKE_DIRECTORY ${sdk}/bin)
file(COPY_FILE ${TOOL} ${sdk}/bin/vorkantel)
file(COPY_FILE ${SEVEN_ZIP} ${sdk}/bin/7zr)
file(CHMOD ${sdk}/bin/vorkantel ${sdk}/bin/7zr PERMISSIONS ${exec_perms})
file(COPY_FILE ${SIZE_LIST} ${sdk}/bin/vorkantel-linux-x64.info)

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
