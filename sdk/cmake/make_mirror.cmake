# Lays out the download host's folder: each runtime archive under its release and test paths (the
# one macOS runtime under both architectures) and the documentation zip.
# cmake -DMIRROR= -DARCHIVE= -DWIN_ARCHIVE= -DMAC_ARCHIVE= -DVERSION= -DDOCS= -P make_mirror.cmake
foreach(top vorkantel-runtime vorkantel-runtime-test)
  foreach(entry "linux/x64=${ARCHIVE}" "win/x64=${WIN_ARCHIVE}" "mac/x64=${MAC_ARCHIVE}" "mac/arm64=${MAC_ARCHIVE}")
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 archive)
    string(REPLACE "/" "-" key ${target})
    set(dir ${MIRROR}/${top}/downloads/${target})
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${archive} ${dir}/vorkantel-sdk-runtime-${key}-${VERSION}.7z)
  endforeach()
endforeach()

file(MAKE_DIRECTORY ${MIRROR}/vorkantel-docs)
file(GLOB docs RELATIVE ${DOCS} ${DOCS}/*.md)
list(SORT docs)
set(zip ${MIRROR}/vorkantel-docs/${VERSION}.zip)
file(REMOVE ${zip}.new)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip}.new --format=zip ${docs}
  WORKING_DIRECTORY ${DOCS} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zipping the documentation failed: ${err}")
endif()
file(RENAME ${zip}.new ${zip})
