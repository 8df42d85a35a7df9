# Lays out the download host's folder: each runtime archive under its release and test paths (the
# one macOS runtime under both architectures) with its SHA-256 beside it, the documentation zip
# and, when VPK names a program (the recording fake of the tests), the Velopack zip for Windows,
# macOS and Linux with it as cli/vpk and cli/vpk.exe.
# An archive left out (the Windows build gives WIN_ARCHIVE alone) is not served; VELOPACK_WORDS
# names the platforms that get the Velopack zip (default: win, mac and linux).
# cmake -DMIRROR= [-DARCHIVE=] [-DWIN_ARCHIVE=] [-DMAC_ARCHIVE=] -DVERSION= -DDOCS= [-DVPK=]
#       [-DVELOPACK_WORDS=] -P make_mirror.cmake
foreach(top vorkantel-runtime vorkantel-runtime-test)
  foreach(entry "linux/x64=${ARCHIVE}" "win/x64=${WIN_ARCHIVE}" "mac/x64=${MAC_ARCHIVE}" "mac/arm64=${MAC_ARCHIVE}")
    string(REGEX REPLACE "=.*" "" target "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" archive "${entry}")
    if(archive STREQUAL "")
      continue()
    endif()
    string(REPLACE "/" "-" key ${target})
    set(dir ${MIRROR}/${top}/downloads/${target})
    file(MAKE_DIRECTORY ${dir})
    set(name vorkantel-sdk-runtime-${key}-${VERSION}.7z)
    file(COPY_FILE ${archive} ${dir}/${name})
    # As a mirror publishes it, so that every download is checked by its digest.
    file(SHA256 ${archive} sum)
    file(WRITE ${dir}/${name}.sha256 "${sum}  ${name}\n")
  endforeach()
endforeach()

# zip_folder(<zip> <folder> <entries...>): a zip of the entries below the folder, written whole.
function(zip_folder zip folder)
  file(REMOVE ${zip}.new)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip}.new --format=zip ${ARGN}
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zipping ${zip} failed: ${err}")
  endif()
  file(RENAME ${zip}.new ${zip})
endfunction()

file(MAKE_DIRECTORY ${MIRROR}/vorkantel-docs)
file(GLOB docs RELATIVE ${DOCS} ${DOCS}/*.md)
list(SORT docs)
zip_folder(${MIRROR}/vorkantel-docs/${VERSION}.zip ${DOCS} ${docs})

if(VPK)
  set(stage ${MIRROR}/.velopack-stage)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/cli)
  # The archive records the modes: vpk must still start after extraction.
  foreach(name vpk vpk.exe)
    file(COPY_FILE ${VPK} ${stage}/cli/${name})
    file(CHMOD ${stage}/cli/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  endforeach()
  if(NOT VELOPACK_WORDS)
    set(VELOPACK_WORDS win mac linux)
  endif()
  foreach(word IN LISTS VELOPACK_WORDS)
    file(MAKE_DIRECTORY ${MIRROR}/brastine-tools/velopack/${word})
    zip_folder(${MIRROR}/brastine-tools/velopack/${word}/velopack-1.0.5.zip ${stage} cli)
  endforeach()
  file(REMOVE_RECURSE ${stage})
endif()
