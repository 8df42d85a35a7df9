# Lays out the stand-in runtime folder, writes its size list and packs it with 7-Zip.
# cmake -DRUNTIME_DIR= -DCHROMIUM= -DVERSION= -DSEVEN_ZIP= -DARCHIVE= -DSIZE_LIST= -P make_runtime.cmake
include(${CMAKE_CURRENT_LIST_DIR}/size_list.cmake)
foreach(v RUNTIME_DIR CHROMIUM ARCHIVE SIZE_LIST)
  get_filename_component(${v} "${${v}}" ABSOLUTE)
endforeach()

file(REMOVE_RECURSE ${RUNTIME_DIR})
file(MAKE_DIRECTORY ${RUNTIME_DIR}/locales)
file(COPY ${CHROMIUM} DESTINATION ${RUNTIME_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Resource files of a Chromium build for Linux. These are small placeholders: the stand-in runtime
# reads none of them, branding only copies them.
function(resource name repeat)
  string(REPEAT "vorkantel stand-in runtime ${VERSION}: ${name}\n" ${repeat} body)
  file(WRITE ${RUNTIME_DIR}/${name} "${body}")
endfunction()
resource(chrome_100_percent.pak 40)
resource(chrome_200_percent.pak 55)
resource(icudtl.dat 120)
resource(libEGL.so 12)
resource(libGLESv2.so 90)
resource(libvk_swiftshader.so 70)
resource(libvulkan.so.1 15)
resource(resources.pak 150)
resource(v8_context_snapshot.bin 100)
file(WRITE ${RUNTIME_DIR}/vk_swiftshader_icd.json
  "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"./libvk_swiftshader.so\", \"api_version\": \"1.0.5\"}}\n")
file(WRITE ${RUNTIME_DIR}/chrome_crashpad_handler "#!/bin/sh\n# stand-in crash handler: reports nothing\nexit 0\n")
file(CHMOD ${RUNTIME_DIR}/chrome_crashpad_handler
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Files that branding leaves behind; one name has blanks, which the size list escapes.
resource(chrome-sandbox 8)
resource(snapshot_blob.bin 30)
file(MAKE_DIRECTORY ${RUNTIME_DIR}/licenses)
resource("licenses/Third Party Notices.txt" 25)

# Locale packs as Chromium ships them, with grammatical-gender variants and a few .pak.info files.
set(locales am ar bg bn ca cs da de el en-GB en-US es es-419 et fa fi fil fr gu he hi hr hu id it ja
            kn ko lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk vi zh-CN zh-TW)
set(size 10)
foreach(l IN LISTS locales)
  math(EXPR size "(${size} * 7 + 3) % 40 + 8")
  string(REPEAT "${l}: localized strings of the stand-in runtime\n" ${size} body)
  file(WRITE ${RUNTIME_DIR}/locales/${l}.pak "${body}")
endforeach()
foreach(l de fr es it pt-BR)
  foreach(g FEMININE MASCULINE NEUTER)
    file(WRITE ${RUNTIME_DIR}/locales/${l}_${g}.pak "${l} (${g}): gendered strings of the stand-in runtime\n")
  endforeach()
endforeach()
foreach(l en-US fr de)
  file(WRITE ${RUNTIME_DIR}/locales/${l}.pak.info "pack ${l}.pak, stand-in runtime ${VERSION}\n")
endforeach()

vk_write_size_list(${RUNTIME_DIR} ${SIZE_LIST})

# 7-Zip adds to an existing archive, so the archive is written afresh beside its final name.
get_filename_component(parent ${RUNTIME_DIR} DIRECTORY)
get_filename_component(top ${RUNTIME_DIR} NAME)
file(REMOVE ${ARCHIVE}.new.7z)
execute_process(COMMAND ${SEVEN_ZIP} a -t7z -bd -y ${ARCHIVE}.new.7z ${top}
  WORKING_DIRECTORY ${parent} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "7zr failed to pack the runtime:\n${out}")
endif()
file(RENAME ${ARCHIVE}.new.7z ${ARCHIVE})
