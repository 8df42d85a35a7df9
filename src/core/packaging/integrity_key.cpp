#include "core/packaging/integrity_key.h"

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "os/fs.h"
#include "util/base64.h"
#include "util/le_bytes.h"
#include "util/openssl.h"
#include "vk/integrity_private_key.h"

namespace vk {

namespace fs = std::filesystem;

Result<std::string> GenerateRuntimeKeyFromSources(const fs::path& workingDir, const SourceSet& sources,
                                                  const fs::path& resourcesDir) {
  VK_ASSIGN_OR_RETURN(std::string checksum, GetSourcesChecksum(workingDir, sources));
  return generateRuntimeKeyWithChecksum(checksum, resourcesDir);
}

Result<std::string> GenerateRuntimeKey(const fs::path& resourcesDir) {
  VK_ASSIGN_OR_RETURN(std::string checksum, getAppZipFileCheckSum(getAppZipFilePath(resourcesDir)));
  return generateRuntimeKeyWithChecksum(checksum, resourcesDir);
}

Result<std::string> GetSourcesChecksum(const fs::path& baseDir, const SourceSet& sources) {
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(baseDir, sources));
  return sealFiles(files);
}

namespace {

// Feeds the name and the file's bytes into hash and seals the file with their CRC-32.
Status sealFile(Sha256& hash, CollectedFile& f, std::vector<unsigned char>& buf) {
  hash.Update(f.name);
  VK_ASSIGN_OR_RETURN(File in, File::Open(f.path, OpenMode::Read));
  if (f.size >= buf.size()) in.AdviseSequential();
  uint64_t remaining = f.size;
  uint32_t crc = 0;
  while (true) {
    // One byte past the listed size is asked for, so that a file that grew is noticed.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining + 1, buf.size()));
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(buf.data(), want));
    if (n > remaining || (n == 0 && remaining > 0)) return Err(changedSizeError(f));
    if (n == 0) break;
    remaining -= n;
    hash.Update(buf.data(), n);
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, buf.data(), n));
  }
  f.digest = crc;
  f.sealed = true;
  return {};
}

}  // namespace

Result<std::string> sealFiles(std::vector<CollectedFile>& files) {
  Sha256 hash;
  std::vector<unsigned char> buf(1u << 20);
  for (CollectedFile& f : files) VK_TRY(sealFile(hash, f, buf));
  return hash.HexDigest();
}

Result<std::string> PackAndSealBinary(const fs::path& resourcesDir, const fs::path& workingDir,
                                      const SourceSet& sources) {
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(workingDir, sources));
  VK_ASSIGN_OR_RETURN(std::string checksum, sealFiles(files));
  VK_ASSIGN_OR_RETURN(std::string runtimeKey, generateRuntimeKeyWithChecksum(checksum, resourcesDir));
  VK_TRY(writeBinaryFiles(resourcesDir, files, runtimeKey));
  return runtimeKey;
}

Status hashFileForChecksum(Sha256& hash, std::string_view archivePath, const fs::path& filePath) {
  hash.Update(archivePath);
  return HashFile(hash, filePath);
}

Result<std::string> getAppZipFileCheckSum(const fs::path& appZipFilePath) { return Sha256FileHex(appZipFilePath); }

fs::path getAppZipFilePath(const fs::path& resourcesDir) { return resourcesDir / kAppZipFileName; }

Result<std::string> generateRuntimeKeyWithChecksum(std::string_view appChecksum, const fs::path& resourcesDir) {
  VK_ASSIGN_OR_RETURN(PKey key, getPrivateKey());
  VK_ASSIGN_OR_RETURN(std::string signature, signChecksum(key.get(), appChecksum));
  std::string runtimeKey = Base64Encode(signature);
  VK_TRY(writeRuntimeKeyFile(runtimeKey, resourcesDir));
  return runtimeKey;
}

Result<PKey> getPrivateKey() {
  using generated::kIntegrityKeyChunks;
  using generated::kIntegrityKeyLength;
  std::string pem(kIntegrityKeyLength, '\0');
  for (size_t i = 0; i < kIntegrityKeyLength; ++i) {
    // Volatile reads keep the compiler from folding the unmasked text into the binary.
    const volatile unsigned char* masked = kIntegrityKeyChunks[i / 64].masked;
    const volatile unsigned char* pad = kIntegrityKeyChunks[i / 64].pad;
    pem[i] = static_cast<char>(masked[i % 64] ^ pad[i % 64]);
  }
  auto key = parsePrivateKey(pem);
  OPENSSL_cleanse(pem.data(), pem.size());
  return key;
}

Result<PKey> parsePrivateKey(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Err(OpenSslError("failed to decode private key PEM"));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long derLen = 0;
  int found = PEM_read_bio(bio.get(), &name, &header, &der, &derLen);
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (found != 1) {
    ERR_clear_error();
    return Err("failed to decode private key PEM");
  }

  const unsigned char* p = der;
  Pkcs8Info info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, derLen));
  // The key's bytes are wiped, not just freed.
  OPENSSL_clear_free(der, static_cast<size_t>(derLen));
  if (!info) return Wrapf("failed to parse private key", OpenSslError("not a PKCS#8 private key"));
  PKey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return Wrapf("failed to parse private key", OpenSslError("unsupported PKCS#8 private key"));
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return Err("private key is not RSA");
  return key;
}

Result<std::string> signChecksum(EVP_PKEY* key, std::string_view checksum) {
  PKeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx) return Wrapf("failed to sign app checksum", OpenSslError("creating the signing context"));
  std::string signature;
  size_t len = 0;
  const auto* msg = reinterpret_cast<const unsigned char*>(checksum.data());
  // No signature digest is set, so the checksum text itself is padded and signed.
  bool ok = EVP_PKEY_sign_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_sign(ctx.get(), nullptr, &len, msg, checksum.size()) == 1;
  if (ok) {
    signature.resize(len);
    ok = EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len, msg, checksum.size()) == 1;
    signature.resize(len);
  }
  if (!ok) return Wrapf("failed to sign app checksum", OpenSslError("crypto/rsa"));
  return signature;
}

Status writeRuntimeKeyFile(std::string_view runtimeKey, const fs::path& dir) {
  if (auto st = MakeDirs(dir, 0755); !st) return Wrapf("failed to create resources directory", st.error());
  auto out = OutputFile::Create(dir / kRuntimeKeyFileName);
  if (!out) return Wrapf("failed to create runtime key file", out.error());
  auto len = static_cast<uint32_t>(static_cast<int32_t>(runtimeKey.size()));
  std::string data;
  data.reserve(4 + runtimeKey.size());
  AppendField(data, len);
  data += runtimeKey;
  VK_TRY(out->WriteAt(data.data(), data.size(), 0));
  return out->Commit();
}

}  // namespace vk
