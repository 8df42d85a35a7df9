# The integrity private key: the PEM file named by VORKANTEL_INTEGRITY_KEY, or a development key
# pair generated once in the build directory. The tool gets the key text only XOR-masked with a
# random pad (generated/vk/integrity_private_key.h), so the binary never holds it as plain text;
# tests and the stand-in runtime get the public half (generated/vk/integrity_public_key.h and
# VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE).

find_program(VORKANTEL_OPENSSL_PROGRAM openssl REQUIRED)

set(_vk_key_dir ${PROJECT_BINARY_DIR}/integrity)
set(_vk_gen_dir ${PROJECT_BINARY_DIR}/generated/vk)
file(MAKE_DIRECTORY ${_vk_key_dir} ${_vk_gen_dir})

function(_vk_openssl)
  execute_process(COMMAND ${VORKANTEL_OPENSSL_PROGRAM} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${err}")
  endif()
  set(_vk_openssl_out "${out}" PARENT_SCOPE)
endfunction()

if(VORKANTEL_INTEGRITY_KEY)
  get_filename_component(_vk_private_key "${VORKANTEL_INTEGRITY_KEY}" ABSOLUTE)
  if(NOT EXISTS "${_vk_private_key}")
    message(FATAL_ERROR "VORKANTEL_INTEGRITY_KEY: no such file: ${_vk_private_key}")
  endif()
else()
  set(_vk_private_key ${_vk_key_dir}/dev_private_key.pem)
  if(NOT EXISTS ${_vk_private_key})
    message(STATUS "Generating a development integrity key in ${_vk_key_dir}")
    _vk_openssl(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ${_vk_private_key}.new)
    file(CHMOD ${_vk_private_key}.new PERMISSIONS OWNER_READ OWNER_WRITE)
    file(RENAME ${_vk_private_key}.new ${_vk_private_key})
  endif()
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vk_private_key})

set(VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE ${_vk_key_dir}/public_key.pem)
set(_vk_private_header ${_vk_gen_dir}/integrity_private_key.h)
set(_vk_public_header ${_vk_gen_dir}/integrity_public_key.h)
set(_vk_stamp ${_vk_key_dir}/key.sha256)

file(SHA256 ${_vk_private_key} _vk_key_hash)
set(_vk_old_hash "")
if(EXISTS ${_vk_stamp})
  file(READ ${_vk_stamp} _vk_old_hash)
endif()

if(NOT _vk_old_hash STREQUAL "${_vk_key_hash}:${_vk_private_key}"
   OR NOT EXISTS ${_vk_private_header} OR NOT EXISTS ${_vk_public_header}
   OR NOT EXISTS ${VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE})
  file(READ ${_vk_private_key} _vk_key_text)
  if(NOT _vk_key_text MATCHES "-----BEGIN PRIVATE KEY-----")
    message(FATAL_ERROR "${_vk_private_key}: not an unencrypted PKCS#8 PEM private key (BEGIN PRIVATE KEY)")
  endif()
  _vk_openssl(pkey -in ${_vk_private_key} -pubout -out ${VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE})
  _vk_openssl(pkey -pubin -in ${VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE} -noout -text)
  if(NOT _vk_openssl_out MATCHES "Modulus:")
    message(FATAL_ERROR "${_vk_private_key}: not an RSA key")
  endif()
  string(REGEX MATCH "Public-Key: \\(([0-9]+) bit\\)" _vk_bits_text "${_vk_openssl_out}")
  if(NOT _vk_bits_text OR CMAKE_MATCH_1 LESS 2048)
    message(FATAL_ERROR "${_vk_private_key}: the RSA key must have at least 2048 bits")
  endif()

  # Mask the key text byte by byte with a pad from OpenSSL's random source, in chunks of 64 bytes
  # each stored beside its pad.
  file(READ ${_vk_private_key} _vk_key_hex HEX)
  string(LENGTH "${_vk_key_hex}" _vk_hex_len)
  math(EXPR _vk_len "${_vk_hex_len} / 2")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    # A reproducible build: the pad follows from the key, so the same key gives the same binary.
    set(_vk_pad_hex "")
    set(_vk_block 0)
    string(LENGTH "${_vk_pad_hex}" _vk_pad_len)
    while(_vk_pad_len LESS _vk_hex_len)
      string(SHA256 _vk_block_hex "${_vk_key_hash}:pad:${_vk_block}")
      string(APPEND _vk_pad_hex "${_vk_block_hex}")
      math(EXPR _vk_block "${_vk_block} + 1")
      string(LENGTH "${_vk_pad_hex}" _vk_pad_len)
    endwhile()
  else()
    _vk_openssl(rand -hex ${_vk_len})
    string(STRIP "${_vk_openssl_out}" _vk_pad_hex)
  endif()

  set(_vk_chunks "")
  set(_vk_masked "")
  set(_vk_pad "")
  set(_vk_in_chunk 0)
  math(EXPR _vk_last "${_vk_len} - 1")
  foreach(i RANGE 0 ${_vk_last})
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${_vk_key_hex}" ${pos} 2 k)
    string(SUBSTRING "${_vk_pad_hex}" ${pos} 2 p)
    math(EXPR m "0x${k} ^ 0x${p}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND _vk_masked "${m},")
    string(APPEND _vk_pad "0x${p},")
    math(EXPR _vk_in_chunk "${_vk_in_chunk} + 1")
    if(_vk_in_chunk EQUAL 64 OR i EQUAL _vk_last)
      string(APPEND _vk_chunks "    {{${_vk_masked}}, {${_vk_pad}}},\n")
      set(_vk_masked "")
      set(_vk_pad "")
      set(_vk_in_chunk 0)
    endif()
  endforeach()

  file(WRITE ${_vk_private_header}.new
"// Generated at configure time by cmake/integrity_key.cmake from the integrity private key; keep it
// in the build directory only.
#pragma once

#include <cstddef>

namespace vk::generated {

struct MaskedKeyChunk {
  unsigned char masked[64];
  unsigned char pad[64];
};

inline constexpr std::size_t kIntegrityKeyLength = ${_vk_len};
inline constexpr MaskedKeyChunk kIntegrityKeyChunks[] = {
${_vk_chunks}};

}  // namespace vk::generated
")
  file(CHMOD ${_vk_private_header}.new PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME ${_vk_private_header}.new ${_vk_private_header})

  file(READ ${VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE} _vk_public_pem)
  file(WRITE ${_vk_public_header}
"// Generated at configure time by cmake/integrity_key.cmake: the public half of the integrity key.
#pragma once

namespace vk::generated {

inline constexpr const char* kIntegrityPublicKeyPem = R\"PEM(${_vk_public_pem})PEM\";
inline constexpr const char* kIntegrityPublicKeyFile = \"${VORKANTEL_INTEGRITY_PUBLIC_KEY_FILE}\";
// Where the private key was read from, so tests can check that the tool never holds it in the clear.
inline constexpr const char* kIntegrityPrivateKeyFile = \"${_vk_private_key}\";

}  // namespace vk::generated
")
  file(WRITE ${_vk_stamp} "${_vk_key_hash}:${_vk_private_key}")
endif()
