// Where the system keeps its trusted CA certificates. A static tool carries no built-in path, and
// each distribution keeps its bundle somewhere else.
#pragma once

#include <filesystem>
#include <string>

namespace vk {

namespace fs = std::filesystem;

// The certificates to verify TLS peers with: a PEM bundle file, or else a folder of hashed
// certificates (OpenSSL's -CApath). Both empty: none found.
struct CaStore {
  fs::path File;
  fs::path Dir;
  // Which environment variable named them, or empty for a known place.
  std::string From;
};

// SSL_CERT_FILE and SSL_CERT_DIR (either or both, when set and not empty) win as the user's
// choice, taken as they are. Otherwise the first known bundle file below `root` that exists
// (Debian/Ubuntu, Fedora/RHEL, openSUSE, Alpine and Arch layouts), else the first known folder.
CaStore FindCaStore(const fs::path& root, const char* certFile, const char* certDir);

// The same for this machine: root "/" and the process's environment.
CaStore SystemCaStore();

// A note for a failed verification, naming what was tried:
// "CA certificates tried: /etc/ssl/certs/ca-certificates.crt", or how to name a store when none
// was found.
std::string CaStoreNote(const CaStore& store);

}  // namespace vk
