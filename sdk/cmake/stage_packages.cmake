# Stages the SDK's npm packages under OUT/node_modules as npm would install them, and packs those
# of this host with npm pack into OUT/tarballs (skipped when npm is missing). The Windows and macOS
# SDK packages are staged only: npm installs them on their own hosts alone.
# cmake -DSRC= -DOUT= -DVERSION= -DTOOL= -DSEVEN_ZIP= -DSIZE_LIST= -DWIN_SIZE_LIST= -DMAC_SIZE_LIST= -DSCHEMA=
#       [-DRCEDIT=] [-DCREATE_DMG=] [-DNPM=] -P stage_packages.cmake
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

include(${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
set(exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(staged "")
foreach(entry IN LISTS packages other_host_packages)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dest)
  vk_stage_package(${src} ${dest})
  if(entry IN_LIST packages)
    list(APPEND staged ${OUT}/node_modules/${dest})
  endif()
endforeach()

# stage_tool(<package> <program suffix>): the tool and 7-Zip in the package's bin folder. The tool
# is this host's binary in every SDK package; on an emulated host it runs as it is.
function(stage_tool package suffix)
  set(bin ${OUT}/node_modules/@vorkantel/${package}/bin)
  file(MAKE_DIRECTORY ${bin})
  # Every SDK package carries the configuration's schema at its root, for the project's "$schema".
  file(COPY_FILE ${SCHEMA} ${OUT}/node_modules/@vorkantel/${package}/vorkantel.conf.schema.json)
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
if(CREATE_DMG)
  file(MAKE_DIRECTORY ${modules}/sdk-darwin-arm64/bin/dmg)
  file(COPY_FILE ${CREATE_DMG} ${modules}/sdk-darwin-arm64/bin/dmg/create-dmg)
  file(CHMOD ${modules}/sdk-darwin-arm64/bin/dmg/create-dmg PERMISSIONS ${exec_perms})
endif()
# One runtime serves both architectures, so both size lists are the same list.
file(COPY_FILE ${MAC_SIZE_LIST} ${modules}/sdk-darwin-arm64/bin/vorkantel-mac-arm.info)
file(COPY_FILE ${MAC_SIZE_LIST} ${modules}/sdk-darwin-arm64/bin/vorkantel-mac-x64.info)

vk_pack_packages(${staged})
