# Lays out the stand-in Windows runtime folder (the stand-in program as chromium.exe, chrome.dll,
# resource files and locale packs), writes its size list and packs it with 7-Zip.
# cmake -DRUNTIME_DIR= -DCHROMIUM= [-DLIBRARY=] -DVERSION= -DSEVEN_ZIP= -DARCHIVE= -DSIZE_LIST= -P make_runtime_win.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtime_tree.cmake)
vk_begin_runtime()

# The stand-in program: the Windows build's own, or in an emulated Windows the host binary under
# the Windows name.
file(COPY_FILE ${CHROMIUM} ${RUNTIME_DIR}/chromium.exe)
file(CHMOD ${RUNTIME_DIR}/chromium.exe PERMISSIONS ${VK_EXEC_PERMS})

# Libraries and resource files of a Chromium build for Windows; rcedit writes into chrome.dll, so
# the Windows build's runtime has real DLLs (LIBRARY), host emulation placeholders.
set(libraries chrome.dll=160 chrome_elf.dll=20 d3dcompiler_47.dll=60 libEGL.dll=12 libGLESv2.dll=90
              vk_swiftshader.dll=70 vulkan-1.dll=15)
if(LIBRARY)
  foreach(entry IN LISTS libraries)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    file(COPY_FILE ${LIBRARY} ${RUNTIME_DIR}/${name})
  endforeach()
else()
  vk_placeholders(${RUNTIME_DIR} ${libraries})
endif()
vk_placeholders(${RUNTIME_DIR} chrome_100_percent.pak=40 chrome_200_percent.pak=55
                icudtl.dat=120 resources.pak=150 snapshot_blob.bin=30 v8_context_snapshot.bin=100)
file(WRITE ${RUNTIME_DIR}/vk_swiftshader_icd.json
  "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \".\\\\vk_swiftshader.dll\", \"api_version\": \"1.0.5\"}}\n")
file(MAKE_DIRECTORY ${RUNTIME_DIR}/licenses)
vk_placeholder(${RUNTIME_DIR} "licenses/Third Party Notices.txt" 25)

vk_locale_packs(${RUNTIME_DIR}/locales)
vk_finish_runtime(${RUNTIME_DIR} ${ARCHIVE} ${SIZE_LIST})
