# Lays out the stand-in Linux runtime folder, writes its size list and packs it with 7-Zip.
# cmake -DRUNTIME_DIR= -DCHROMIUM= -DVERSION= -DSEVEN_ZIP= -DARCHIVE= -DSIZE_LIST= -P make_runtime.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtime_tree.cmake)
vk_begin_runtime()

file(COPY ${CHROMIUM} DESTINATION ${RUNTIME_DIR} FILE_PERMISSIONS ${VK_EXEC_PERMS})

# Resource files of a Chromium build for Linux.
function(resource name repeat)
  vk_placeholder(${RUNTIME_DIR} "${name}" ${repeat})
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
file(CHMOD ${RUNTIME_DIR}/chrome_crashpad_handler PERMISSIONS ${VK_EXEC_PERMS})

# Files that branding leaves behind; one name has blanks, which the size list escapes.
resource(chrome-sandbox 8)
resource(snapshot_blob.bin 30)
file(MAKE_DIRECTORY ${RUNTIME_DIR}/licenses)
resource("licenses/Third Party Notices.txt" 25)

vk_locale_packs(${RUNTIME_DIR}/locales)
vk_finish_runtime(${RUNTIME_DIR} ${ARCHIVE} ${SIZE_LIST})
