#include "core/packaging/integrity_key.h"

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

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

// The zip must already be in resourcesDir. The key covers that archive's bytes, so a zip repacked
// with different contents needs a new key.
Result<std::string> GenerateRuntimeKey(const fs::path& resourcesDir) {
  VK_ASSIGN_OR_RETURN(std::string checksum, getAppZipFileCheckSum(getAppZipFilePath(resourcesDir)));
  return generateRuntimeKeyWithChecksum(checksum, resourcesDir);
}

Result<std::string> GetSourcesChecksum(const fs::path& baseDir, const SourceSet& sources) {
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(baseDir, sources));
  return sealFiles(files);
}

namespace {

constexpr size_t kSealChunk = 512u << 10;
constexpr size_t kSealSlots = 8;
// A chunk with less room than this goes to the hash before a file that does not fit in it is read.
constexpr size_t kSealMinRead = 64u << 10;

// Reads one listed file through the buffers `buffer(want)` gives (up to want bytes each; empty once
// stopped), taking its CRC-32, and passes each read on with whether it was the file's last; a
// file whose size changed fails (changedSizeError). A regular file gives less than asked only at
// its end, so most files take one read: one that grew after it is caught by the look-up after the
// archive is written.
template <typename Buffer, typename Pass>
Status readForSeal(CollectedFile& f, Buffer&& buffer, const Pass& pass) {
  VK_ASSIGN_OR_RETURN(File in, File::OpenListed(f.path));
  if (f.size >= kSealChunk) in.AdviseSequential();
  uint64_t remaining = f.size;
  uint32_t crc = 0;
  // An empty file is read too: one listed empty that has bytes (a /proc file) changed size.
  for (bool first = true; remaining > 0 || first; first = false) {
    // One byte past the listed size is asked for, so that a file that grew is noticed.
    const std::span<unsigned char> buf = buffer(static_cast<size_t>(std::min<uint64_t>(remaining + 1, kSealChunk)));
    if (buf.empty()) return {};  // stopped
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(buf.data(), buf.size()));
    if (n > remaining || (n == 0 && remaining > 0)) return Err(changedSizeError(f));
    if (n == 0) break;
    remaining -= n;
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, buf.data(), n));
    pass(n, remaining == 0);
  }
  f.digest = crc;
  f.sealed = true;
  if (f.size == 0) pass(0, true);
  return {};
}

// The files' bytes in order, read (and their CRC-32 taken) on a thread of their own ahead of the
// hash, which alone must go over every byte in order: reading, a copy from the page cache when the
// tree was read lately, then costs the hash no time. Small files share a chunk, so that a run of
// them does not leave the hash waiting for the reader to wake.
class SealReader {
 public:
  // The next bytes of one file, and whether they are its last.
  struct Segment {
    size_t size;
    bool last;
  };
  struct Chunk {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kSealChunk);
    std::vector<Segment> segments;  // in the files' order, their bytes one after the other
    std::optional<Error> error;     // of the read after the segments, which ends the files
  };

  explicit SealReader(std::vector<CollectedFile>& files) : files_(files) { thread_ = std::thread([this] { run(); }); }
  ~SealReader() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    freeCv_.notify_all();
    thread_.join();
  }
  SealReader(const SealReader&) = delete;
  SealReader& operator=(const SealReader&) = delete;

  // The next chunk, valid until Done().
  const Chunk& Next() {
    std::unique_lock lock(mu_);
    while (filled_ == 0) {
      hashWaits_ = true;
      filledCv_.wait(lock);
      hashWaits_ = false;
    }
    return slots_[head_ % kSealSlots];
  }
  void Done() {
    std::unique_lock lock(mu_);
    ++head_;
    --filled_;
    // The reader held back by a full ring goes on once half of it is free, not after every chunk.
    const bool wake = readerWaits_ && filled_ <= kSealSlots / 2;
    lock.unlock();
    if (wake) freeCv_.notify_one();
  }

 private:
  // A free chunk to fill, emptied, or null once stopped.
  Chunk* freeSlot() {
    std::unique_lock lock(mu_);
    while (!stop_ && filled_ == kSealSlots) {
      readerWaits_ = true;
      freeCv_.wait(lock);
      readerWaits_ = false;
    }
    if (stop_) return nullptr;
    Chunk* c = &slots_[(head_ + filled_) % kSealSlots];
    c->segments.clear();
    return c;
  }
  // Hands the chunk being filled to the hash.
  void publish() {
    if (chunk_ == nullptr) return;
    chunk_ = nullptr;
    std::unique_lock lock(mu_);
    ++filled_;
    const bool wake = hashWaits_;
    lock.unlock();
    if (wake) filledCv_.notify_one();
  }
  // Room for up to want bytes in the chunk being filled, or in a new one when it has too little.
  std::span<unsigned char> room(size_t want) {
    if (chunk_ != nullptr && kSealChunk - used_ < std::min(want, kSealMinRead)) publish();
    if (chunk_ == nullptr) {
      if ((chunk_ = freeSlot()) == nullptr) return {};
      used_ = 0;
    }
    return {chunk_->bytes.data() + used_, std::min(want, kSealChunk - used_)};
  }

  void run() {
    for (CollectedFile& f : files_) {
      Status st = readForSeal(f, [this](size_t want) { return room(want); }, [this](size_t n, bool last) {
        chunk_->segments.push_back({n, last});
        used_ += n;
      });
      if (!st) {
        // The hash stops at this file, after the segments before it.
        if (chunk_ == nullptr && (chunk_ = freeSlot()) == nullptr) return;
        chunk_->error = st.error();
        publish();
        return;
      }
      if (stopped()) return;
      // A hash that waits takes what there is rather than wait for a full chunk.
      if (hashWaits_.load(std::memory_order_relaxed)) publish();
    }
    publish();
  }

  bool stopped() {
    std::lock_guard lock(mu_);
    return stop_;
  }

  std::vector<CollectedFile>& files_;
  Chunk slots_[kSealSlots];
  Chunk* chunk_ = nullptr;  // the reader's, being filled
  size_t used_ = 0;         // its bytes taken
  std::mutex mu_;
  // Apart, and signalled only when someone waits, so that a chunk handed over costs no wake-up.
  std::condition_variable filledCv_;
  std::condition_variable freeCv_;
  std::atomic<bool> hashWaits_ = false;
  bool readerWaits_ = false;
  size_t head_ = 0;
  size_t filled_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::string> sealFiles(std::vector<CollectedFile>& files) {
  Sha256 hash;
  if (packingThreads() < 2) {
    std::vector<unsigned char> buf(kSealChunk);
    for (CollectedFile& f : files) {
      hash.Update(f.name);
      VK_TRY(readForSeal(f, [&](size_t want) { return std::span(buf.data(), want); },
                         [&](size_t n, bool) { hash.Update(buf.data(), n); }));
    }
    return hash.HexDigest();
  }
  SealReader reader(files);
  size_t i = 0;
  bool startOfFile = true;
  while (i < files.size()) {
    const SealReader::Chunk& c = reader.Next();
    const unsigned char* bytes = c.bytes.data();
    for (const SealReader::Segment& s : c.segments) {
      if (startOfFile) hash.Update(files[i].name);
      hash.Update(bytes, s.size);
      bytes += s.size;
      startOfFile = s.last;
      if (s.last) ++i;
    }
    if (c.error) return Err(*c.error);
    reader.Done();
  }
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
    // Byte i is in chunk i / 64 at place i % 64: byte 130 is place 2 of chunk 2.
    pem[i] = static_cast<char>(masked[i % 64] ^ pad[i % 64]);
  }
  // The result is held, not returned at once, so that the PEM text is wiped on failure too.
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
  // The label read into name is not checked; the PKCS#8 parse below decides whether the contents
  // will do.
  int found = PEM_read_bio(bio.get(), &name, &header, &der, &derLen);
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (found != 1) {
    ERR_clear_error();
    return Err("failed to decode private key PEM");
  }

  const unsigned char* p = der;
  // Parsing advances p, so der still points at the start of the buffer when it is freed.
  Pkcs8Info info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, derLen));
  // The key's bytes are wiped, not just freed.
  OPENSSL_clear_free(der, static_cast<size_t>(derLen));
  if (!info) return Wrapf("failed to parse private key", OpenSslError("not a PKCS#8 private key"));
  PKey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return Wrapf("failed to parse private key", OpenSslError("unsupported PKCS#8 private key"));
  // signChecksum sets an RSA padding mode, so other key types are turned away here.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return Err("private key is not RSA");
  return key;
}

// PKCS#1 v1.5 padding needs at least 11 bytes, so a 64-character checksum takes a modulus of 75
// bytes or more. The padding has no random part: the same key and checksum give the same
// signature.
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
    // The first call gave the largest possible length; the second sets len to the bytes really
    // written.
    signature.resize(len);
  }
  if (!ok) return Wrapf("failed to sign app checksum", OpenSslError("crypto/rsa"));
  return signature;
}

Status writeRuntimeKeyFile(std::string_view runtimeKey, const fs::path& dir) {
  if (auto st = MakeDirs(dir, 0755); !st) return Wrapf("failed to create resources directory", st.error());
  auto out = OutputFile::Create(dir / kRuntimeKeyFileName);
  if (!out) return Wrapf("failed to create runtime key file", out.error());
  // The length goes ahead of the text: a 344-character key makes a 348-byte file.
  auto len = static_cast<uint32_t>(static_cast<int32_t>(runtimeKey.size()));
  std::string data;
  data.reserve(4 + runtimeKey.size());
  AppendField(data, len);
  data += runtimeKey;
  VK_TRY(out->WriteAt(data.data(), data.size(), 0));
  return out->Commit();
}

}  // namespace vk
