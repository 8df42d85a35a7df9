# Lays out the download host's folder: the runtime archive under its release and test paths and
# the documentation zip.
# cmake -DMIRROR= -DARCHIVE= -DVERSION= -DDOCS= -P make_mirror.cmake
get_filename_component(name ${ARCHIVE} NAME)
foreach(top vorkantel-runtime vorkantel-runtime-test)
  set(dir ${MIRROR}/${top}/downloads/linux/x64)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${ARCHIVE} ${dir}/${name})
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
