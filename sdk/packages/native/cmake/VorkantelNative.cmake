# CMake helpers for Vorkantel native modules.
#
# vorkantel_client_library(SOURCES <files>... [LIBRARIES <targets>...] [INCLUDE_DIRECTORIES <dirs>...])
#   Declares the shared library "vorkantel_client" (libvorkantel_client.so, .dylib or
#   vorkantel_client.dll) in the top of the build folder, where the build tool picks it up.
#   The target is named vorkantel_client.

include_guard(GLOBAL)

set(VORKANTEL_NATIVE_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../include)
get_filename_component(VORKANTEL_NATIVE_INCLUDE_DIR ${VORKANTEL_NATIVE_INCLUDE_DIR} ABSOLUTE)

function(vorkantel_client_library)
  cmake_parse_arguments(VK "" "" "SOURCES;LIBRARIES;INCLUDE_DIRECTORIES" ${ARGN})
  if(NOT VK_SOURCES)
    message(FATAL_ERROR "vorkantel_client_library: no SOURCES given")
  endif()
  add_library(vorkantel_client SHARED ${VK_SOURCES})
  target_include_directories(vorkantel_client PRIVATE ${VORKANTEL_NATIVE_INCLUDE_DIR} ${VK_INCLUDE_DIRECTORIES})
  target_link_libraries(vorkantel_client PRIVATE ${VK_LIBRARIES})
  set_target_properties(vorkantel_client PROPERTIES
    OUTPUT_NAME vorkantel_client
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Multi-configuration generators add a folder per configuration unless told otherwise.
  foreach(config Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${config} c)
    set_target_properties(vorkantel_client PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY_${c} ${CMAKE_BINARY_DIR}
      RUNTIME_OUTPUT_DIRECTORY_${c} ${CMAKE_BINARY_DIR})
  endforeach()
endfunction()
