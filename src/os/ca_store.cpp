#include "os/ca_store.h"

#include <array>
#include <cstdlib>

#include "os/fs.h"
#include "util/path.h"

namespace vk {

namespace {

// Bundle files, most common first; several distributions keep more than one of these.
constexpr std::array<const char*, 8> kBundleFiles = {
    "etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL 7 and later
    "etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL 6
    "etc/ssl/ca-bundle.pem",                             // openSUSE
    "var/lib/ca-certificates/ca-bundle.pem",             // openSUSE, the file behind the link
    "etc/ssl/cert.pem",                                  // Alpine
    "etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch
    "etc/pki/tls/cacert.pem",                            // OpenELEC
};

// Folders of hashed certificates, for systems that keep no bundle file.
constexpr std::array<const char*, 3> kCertDirs = {
    "etc/ssl/certs",
    "etc/pki/tls/certs",
    "var/lib/ca-certificates/openssl",
};

bool isSet(const char* value) { return value && *value; }

// Links are followed: several systems keep the bundle behind one.
bool isFile(const fs::path& p) {
  auto info = Stat(p);
  return info && info->IsRegular();
}

}  // namespace

CaStore FindCaStore(const fs::path& root, const char* certFile, const char* certDir) {
  CaStore store;
  if (isSet(certFile) || isSet(certDir)) {
    if (isSet(certFile)) store.File = certFile;
    if (isSet(certDir)) store.Dir = certDir;
    store.From = isSet(certFile) && isSet(certDir) ? "SSL_CERT_FILE and SSL_CERT_DIR"
                 : isSet(certFile)                 ? "SSL_CERT_FILE"
                                                   : "SSL_CERT_DIR";
    return store;
  }
  for (const char* file : kBundleFiles) {
    if (isFile(root / file)) {
      store.File = root / file;
      return store;
    }
  }
  for (const char* dir : kCertDirs) {
    if (IsDirectory(root / dir)) {
      store.Dir = root / dir;
      return store;
    }
  }
  return store;
}

CaStore SystemCaStore() { return FindCaStore("/", std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR")); }

std::string CaStoreNote(const CaStore& store) {
  if (store.File.empty() && store.Dir.empty()) {
    return "no CA certificates found in the places Debian, Ubuntu, Fedora, RHEL, openSUSE, Alpine and Arch keep "
           "them; name a PEM bundle with SSL_CERT_FILE or a folder of hashed certificates with SSL_CERT_DIR";
  }
  std::string note = "CA certificates tried: ";
  if (!store.File.empty()) note += PathText(store.File);
  if (!store.File.empty() && !store.Dir.empty()) note += " and ";
  if (!store.Dir.empty()) note += PathText(store.Dir) + " (folder)";
  if (!store.From.empty()) note += " (from " + store.From + ")";
  return note;
}

}  // namespace vk
