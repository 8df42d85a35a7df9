// Opens what the packaging step wrote: "app.bin" with its integrity key file, or "app.zip", and
// checks the integrity signature with the public key.
//
// Checking "app.bin" assumes that its entries are stored in the integrity checksum's feed order,
// which is the order WriteBinary stores them in (collectFiles). The checksum is then recomputed by
// feeding each stored name and its decrypted content in stored order; no source paths are needed,
// and it holds whatever the archive paths are. An "app.bin" whose entries were reordered fails the
// check even if every entry is intact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/fs.h"
#include "util/error.h"

struct zip;  // libzip's archive handle

namespace vk {

// Receives an entry's content piece by piece; an error stops the reading.
using ChunkSink = std::function<Status(std::string_view)>;

// The Base64 integrity key held by a "vorkantel.app.id" file; a damaged file is an error naming it.
Result<std::string> ReadRuntimeKeyFile(const std::filesystem::path& keyFile);

// The checksum text that the integrity key signs, recovered with the public key (PEM); an error
// when the signature was not made with the matching private key.
Result<std::string> RecoverSignedChecksum(std::string_view runtimeKey, std::string_view publicKeyPem);

struct ArchiveEntry {
  std::string Name;
  uint32_t Offset = 0;
  uint32_t EncSize = 0;
  uint32_t OrigSize = 0;
};

// "app.bin" opened with its key text: the index is decrypted and paired with the table at Open;
// contents are decrypted when streamed. A wrong key or a damaged file is an error naming the file.
class EncryptedArchive {
 public:
  static Result<EncryptedArchive> Open(const std::filesystem::path& appBin, std::string_view runtimeKey);
  EncryptedArchive(EncryptedArchive&&) noexcept;
  EncryptedArchive& operator=(EncryptedArchive&&) noexcept;
  ~EncryptedArchive();

  const std::filesystem::path& Path() const { return path_; }
  const std::vector<ArchiveEntry>& Entries() const { return entries_; }
  // Decrypts entry i in chunks, checking its padding and size.
  Status Stream(size_t i, const ChunkSink& sink) const;
  Result<std::string> Read(size_t i) const;
  // The sources checksum of the stored names and contents, fed in stored order.
  Result<std::string> Checksum() const;

 private:
  EncryptedArchive() = default;
  Status checkLastBlock(const ArchiveEntry& e) const;
  std::filesystem::path path_;
  File file_;
  std::string aesKey_;
  std::vector<ArchiveEntry> entries_;
};

// "app.zip" opened for reading.
class ZipArchive {
 public:
  static Result<ZipArchive> Open(const std::filesystem::path& appZip);
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  const std::filesystem::path& Path() const { return path_; }
  const std::vector<std::string>& Names() const { return names_; }
  Status Stream(size_t i, const ChunkSink& sink) const;
  Result<std::string> Read(size_t i) const;

 private:
  ZipArchive() = default;
  std::filesystem::path path_;
  ::zip* zip_ = nullptr;
  std::vector<std::string> names_;
};

// Checks that runtimeKey signs the checksum of the archive's contents (or of the zip file's bytes).
Status VerifyEncryptedArchive(const EncryptedArchive& archive, std::string_view runtimeKey,
                              std::string_view publicKeyPem);
Status VerifyZipArchive(const std::filesystem::path& appZip, std::string_view runtimeKey,
                        std::string_view publicKeyPem);

// The application in a resources folder, opened and verified: "app.bin" when present, else
// "app.zip", with the key from "vorkantel.app.id".
class AppArchive {
 public:
  static Result<AppArchive> Open(const std::filesystem::path& resourcesDir, std::string_view publicKeyPem);

  bool Encrypted() const { return encrypted_ != nullptr; }
  const std::vector<std::string>& Names() const { return names_; }
  Status Stream(size_t i, const ChunkSink& sink) const;
  // Writes every file below dir (created as needed); names that would leave dir are refused.
  Status ExtractTo(const std::filesystem::path& dir) const;

 private:
  std::vector<std::string> names_;
  std::shared_ptr<EncryptedArchive> encrypted_;
  std::shared_ptr<ZipArchive> zip_;
};

}  // namespace vk
