# The Windows build's stand-in SDK, for whole-command runs under Wine: the stand-in runtime as a
# Windows program (chromium.exe) with real DLLs, its archive and size list, the sdk-win-x64 package
# with vorkantel.exe, a Windows 7-Zip and rcedit, npm tarballs of the packages a Windows project
# installs, and the download host's folder for Windows. Included by sdk/CMakeLists.txt.

set(VORKANTEL_WIN_7ZA "" CACHE FILEPATH
    "A Windows 7-Zip (7za.exe of the npm package 7zip-bin), shipped as bin/7zr.exe of the Windows SDK package")
set(VORKANTEL_WIN_RCEDIT "" CACHE FILEPATH
    "rcedit for Windows (rcedit-x64.exe of the npm package rcedit), shipped as bin/rcedit.exe")

# The tool's manifest makes UTF-8 the stand-in's code page as well.
target_sources(vk_stand_in_chromium PRIVATE ${PROJECT_SOURCE_DIR}/src/vorkantel.rc)

# chrome.dll and the other libraries of the runtime are copies of one DLL that does nothing.
add_library(vk_stand_in_dll SHARED runtime/stand_in_dll.c)
set_target_properties(vk_stand_in_dll PROPERTIES
  PREFIX "" OUTPUT_NAME stand_in_library RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bin)
target_link_options(vk_stand_in_dll PRIVATE -static-libgcc)

add_custom_command(
  OUTPUT ${VK_WIN_RUNTIME_ARCHIVE} ${VK_WIN_RUNTIME_SIZE_LIST}
  COMMAND ${CMAKE_COMMAND} -DRUNTIME_DIR=${VK_SDK_DIR}/win/runtime -DCHROMIUM=$<TARGET_FILE:vk_stand_in_chromium>
          -DLIBRARY=$<TARGET_FILE:vk_stand_in_dll> -DVERSION=${VK_SDK_VERSION} -DSEVEN_ZIP=${VK_7ZR_PROGRAM}
          -DARCHIVE=${VK_WIN_RUNTIME_ARCHIVE} -DSIZE_LIST=${VK_WIN_RUNTIME_SIZE_LIST}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_runtime_win.cmake
  DEPENDS vk_stand_in_chromium vk_stand_in_dll cmake/make_runtime_win.cmake cmake/runtime_tree.cmake
          cmake/size_list.cmake
  COMMENT "Packing the stand-in Windows runtime"
  VERBATIM)

file(GLOB_RECURSE VK_SDK_PACKAGE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packages/*)
# A program whose file has gone (a cache of other versions) is left out as an unset one is.
set(VK_WIN_PROGRAMS "")
foreach(program VORKANTEL_WIN_7ZA VORKANTEL_WIN_RCEDIT)
  set(VK_${program} "")
  if(${program} AND EXISTS "${${program}}")
    set(VK_${program} ${${program}})
    list(APPEND VK_WIN_PROGRAMS ${${program}})
  else()
    message(STATUS "${program} names no file: the Windows SDK package is staged without it")
  endif()
endforeach()
add_custom_command(
  OUTPUT ${VK_SDK_DIR}/packages.stamp
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_CURRENT_SOURCE_DIR}/packages -DOUT=${VK_SDK_DIR}
          -DVERSION=${VK_SDK_VERSION} -DTOOL=$<TARGET_FILE:vorkantel> -DSEVEN_ZIP=${VK_VORKANTEL_WIN_7ZA}
          -DRCEDIT=${VK_VORKANTEL_WIN_RCEDIT} -DSIZE_LIST=${VK_WIN_RUNTIME_SIZE_LIST} -DNPM=${VK_NPM_PROGRAM}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/stage_packages_win.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${VK_SDK_DIR}/packages.stamp
  DEPENDS vorkantel ${VK_WIN_RUNTIME_SIZE_LIST} ${VK_WIN_PROGRAMS} ${VK_SDK_PACKAGE_FILES}
          cmake/stage_packages_win.cmake cmake/package_staging.cmake
  COMMENT "Staging the Windows SDK packages"
  VERBATIM)

# The download host for Windows: the runtime under its release and test paths, the documentation
# zip and, for the tests, a Velopack zip whose vpk.exe is the recording fake built for Windows.
file(GLOB VK_SDK_DOC_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md)
set(VK_MIRROR_OUTPUTS ${VK_MIRROR_DIR}/vorkantel-docs/${VK_SDK_VERSION}.zip)
set(VK_VPK_ARGS "")
set(VK_VPK_DEPENDS "")
if(VORKANTEL_BUILD_TESTS)
  list(APPEND VK_MIRROR_OUTPUTS ${VK_MIRROR_DIR}/brastine-tools/velopack/win/velopack-1.0.5.zip)
  set(VK_VPK_ARGS -DVPK=$<TARGET_FILE:vk_fake_program> -DVELOPACK_WORDS=win)
  set(VK_VPK_DEPENDS vk_fake_program)
endif()
foreach(top vorkantel-runtime vorkantel-runtime-test)
  list(APPEND VK_MIRROR_OUTPUTS
       ${VK_MIRROR_DIR}/${top}/downloads/win/x64/vorkantel-sdk-runtime-win-x64-${VK_SDK_VERSION}.7z)
endforeach()
add_custom_command(
  OUTPUT ${VK_MIRROR_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -DMIRROR=${VK_MIRROR_DIR} -DWIN_ARCHIVE=${VK_WIN_RUNTIME_ARCHIVE}
          -DVERSION=${VK_SDK_VERSION} -DDOCS=${CMAKE_CURRENT_SOURCE_DIR}/docs ${VK_VPK_ARGS}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_mirror.cmake
  DEPENDS ${VK_WIN_RUNTIME_ARCHIVE} ${VK_SDK_DOC_FILES} ${VK_VPK_DEPENDS} cmake/make_mirror.cmake
  COMMENT "Laying out the Windows download mirror"
  VERBATIM)

add_custom_target(vk_sdk ALL DEPENDS ${VK_SDK_DIR}/packages.stamp ${VK_MIRROR_OUTPUTS})

# The Windows halves of the stand-in, tested under Wine with the Windows runner tests' child
# program and a client library of their own.
if(VORKANTEL_BUILD_TESTS)
  add_library(vk_stand_in_test_client SHARED runtime/test_client_win.c)
  set_target_properties(vk_stand_in_test_client PROPERTIES PREFIX "" OUTPUT_NAME vorkantel_client)
  target_link_options(vk_stand_in_test_client PRIVATE -static-libgcc)
  add_executable(vk_stand_in_win_tests runtime/stand_in_win_test.cpp ${PROJECT_SOURCE_DIR}/src/vorkantel.rc)
  target_link_libraries(vk_stand_in_win_tests PRIVATE vk_stand_in GTest::gmock_main)
  target_compile_definitions(vk_stand_in_win_tests PRIVATE
    VK_WIN_CHILD="$<TARGET_FILE:vk_win_child>" VK_TEST_CLIENT_DLL="$<TARGET_FILE:vk_stand_in_test_client>")
  add_dependencies(vk_stand_in_win_tests vk_win_child vk_stand_in_test_client)
  add_test(NAME vk_stand_in_win_tests COMMAND vk_stand_in_win_tests)
  set_tests_properties(vk_stand_in_win_tests PROPERTIES LABELS windows TIMEOUT 300)
endif()
