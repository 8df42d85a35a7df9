# Build speed of the test binaries, which are most of the compile time: every test file parses
# GoogleTest, GoogleMock, nlohmann/json and fmt, and at -O3 spends more time optimising test
# bodies than running them. So the targets that use GoogleTest share one precompiled header, and
# in release builds they are compiled at -O1 (the code under test keeps the build's optimisation).
#
# ccache caches compiles that use a precompiled header only with the sloppiness set below on
# these targets' launcher, so the machine's ccache configuration needs no change.

# All targets defined in DIR and the folders below it.
function(vk_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vk_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Test files compile in batches of eight, one translation unit per batch: most of a test file's
# compile time goes to instantiating the same GoogleTest, json and standard templates again.
# A file that includes <windows.h>, itself or through one of our *_win.h headers, keeps a unit of
# its own, as the header's macros (CopyFile, RemoveDirectory) would rename calls in the files
# after it.
function(vk_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE file)
    if(file MATCHES "\\.cpp$" AND EXISTS ${file})
      file(STRINGS ${file} windows_h REGEX "^#include [<\"]([a-z_/]*_win\\.h|windows\\.h)[>\"]")
      if(windows_h)
        set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

function(vk_speed_up_test_builds)
  vk_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(test_targets "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" AND "${libs}" MATCHES "GTest::")
      list(APPEND test_targets ${target})
    endif()
  endforeach()
  if(NOT test_targets)
    return()
  endif()

  set(test_flags $<$<CONFIG:Release>:-O1>)
  add_library(vk_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  # GCC takes the header only where the same macros are set, -pthread's _REENTRANT among them
  # (which some test targets get from their libraries' pkg-config flags), so all get -pthread.
  list(APPEND test_flags -pthread)
  # In the AddressSanitizer tree the sanitizers watch the code under test, which the libraries and
  # the tool carry; the test files compile without them, at half the cost. ThreadSanitizer must
  # see every synchronisation, so its tree instruments the tests as well.
  if(VORKANTEL_SANITIZE AND NOT VORKANTEL_SANITIZE MATCHES "thread")
    list(APPEND test_flags -fno-sanitize=all)
  endif()
  target_link_libraries(vk_test_pch PRIVATE GTest::gmock nlohmann_json::nlohmann_json fmt::fmt)
  target_compile_options(vk_test_pch PRIVATE ${test_flags})
  target_precompile_headers(vk_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h>
    <filesystem> <functional> <map> <string> <vector>)
  foreach(target IN LISTS test_targets)
    target_compile_options(${target} PRIVATE ${test_flags})
    target_precompile_headers(${target} REUSE_FROM vk_test_pch)
    vk_unity_build(${target})
  endforeach()

  foreach(target IN LISTS test_targets ITEMS vk_test_pch)
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(launcher MATCHES "ccache" AND NOT launcher MATCHES "SLOPPINESS")
      set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
        env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${launcher})
    endif()
  endforeach()
endfunction()
