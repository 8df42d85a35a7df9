// The integrity key: a checksum of the packed application signed with the tool's private key,
// written Base64-encoded to "vorkantel.app.id" in the application's resources folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>


#include "project/app_paths.h"
#include "util/error.h"
#include "util/openssl.h"
#include "util/sha256.h"
#include "core/packaging/archive.h"

namespace vk {



// Signs the sources checksum of the set below workingDir, writes the key file into the
// application's resources folder and returns the integrity key (Base64 of the signature).
Result<std::string> GenerateRuntimeKeyFromSources(const std::filesystem::path& workingDir, const SourceSet& sources,
                                                  const std::filesystem::path& resourcesDir);
// The same from the checksum of the finished "app.zip" in the resources folder.
Result<std::string> GenerateRuntimeKey(const std::filesystem::path& resourcesDir);

// SHA-256 (lower-case hexadecimal) over every collected file's archive name and then its bytes, in
// collectFiles order, with nothing in between. Missing source paths are left out.
Result<std::string> GetSourcesChecksum(const std::filesystem::path& baseDir, const SourceSet& sources);
// The same checksum of files already collected, reading each once and sealing it with the CRC-32
// of what was read (CollectedFile::digest); a file whose size changed fails (changedSizeError).
Result<std::string> sealFiles(std::vector<CollectedFile>& files);

// Packs the source set below workingDir into resourcesDir/app.bin under an integrity key made
// from the very bytes stored: one listing, the checksum pass, the key file, then the encryption
// pass held to what the checksum read (writeBinaryFiles). A file changed in between or while it
// was read fails the build naming it, and app.bin is then not written. Returns the integrity key.
Result<std::string> PackAndSealBinary(const std::filesystem::path& resourcesDir,
                                      const std::filesystem::path& workingDir, const SourceSet& sources);
// Feeds the name's bytes and then the whole file into hash; open and read errors are returned.
Status hashFileForChecksum(Sha256& hash, std::string_view archivePath, const std::filesystem::path& filePath);
// SHA-256 (lower-case hexadecimal) of the file's bytes.
Result<std::string> getAppZipFileCheckSum(const std::filesystem::path& appZipFilePath);
// "app.zip" in the resources folder.
std::filesystem::path getAppZipFilePath(const std::filesystem::path& resourcesDir);

// Signs appChecksum, writes the key file into the resources folder and returns the integrity key.
Result<std::string> generateRuntimeKeyWithChecksum(std::string_view appChecksum,
                                                   const std::filesystem::path& resourcesDir);
// The tool's private key, unmasked in memory that is cleansed once it is parsed.
Result<PKey> getPrivateKey();
// A PEM block holding a PKCS#8 RSA private key: "failed to decode private key PEM",
// "failed to parse private key: %w", "private key is not RSA".
Result<PKey> parsePrivateKey(std::string_view pem);
// RSA PKCS#1 v1.5 signature (block type 1) of the message bytes themselves, with no digest
// identifier: "failed to sign app checksum: %w".
Result<std::string> signChecksum(EVP_PKEY* key, std::string_view checksum);
// Writes "vorkantel.app.id" (signed 32-bit little-endian length, then the text) into the resources
// folder, creating it; the file appears only when complete.
Status writeRuntimeKeyFile(std::string_view runtimeKey, const std::filesystem::path& resourcesDir);

}  // namespace vk
