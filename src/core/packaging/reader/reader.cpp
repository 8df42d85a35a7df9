/*
 * Opens packaged applications, checks them against a signed checksum and streams or extracts their
 * entries. AppArchive::Open reads the key file, then takes either the encrypted archive or the
 * zip; the key text serves both as the signature to verify and, once decoded and hashed, as the
 * source of the AES key. EncryptedArchive::Open validates the whole layout before handing out an
 * object, and Stream relies on those checks. Content flows through Stream into a caller's sink,
 * and Read, Checksum and ExtractTo are built on that path.
 */
#include "core/packaging/reader/reader.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zip.h>

#include "core/packaging/archive.h"
#include "core/packaging/integrity_key.h"
#include "os/fs.h"
#include "util/base64.h"
#include "util/le_bytes.h"
#include "util/openssl.h"
#include "util/path.h"
#include "util/sha256.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Upper limit for one read in both Stream methods, which keeps memory use flat for large entries
// and fits the int lengths OpenSSL takes.
constexpr size_t kChunkSize = 256 * 1024;

std::unexpected<Error> damaged(const fs::path& path, std::string_view detail) {
  return Errf("{}: damaged archive: {}", PathText(path), detail);
}

// Empties OpenSSL's per-thread error queue, so that a failed decryption does not show up in the
// message of a later, unrelated OpenSSL error.
std::unexpected<Error> undecryptable(const fs::path& path, std::string_view what) {
  ERR_clear_error();
  return Errf("{}: cannot decrypt {} (wrong key or damaged archive)", PathText(path), what);
}

}  // namespace

Result<std::string> ReadRuntimeKeyFile(const fs::path& keyFile) {
  auto read = ReadFile(keyFile);
  if (!read) return Err(read.error());
  const std::string& data = *read;
  if (data.size() < 4) return Errf("{}: damaged integrity key file: {} bytes", PathText(keyFile), data.size());
  // The file is a four-byte little-endian length followed by exactly that many bytes of key text.
  // A 348-byte file must therefore say 344. The field is read as signed, so a value with the top
  // bit set is negative and is rejected before the unsigned comparison.
  auto len = static_cast<int32_t>(LoadLE32(reinterpret_cast<const unsigned char*>(data.data())));
  if (len < 0 || static_cast<uint64_t>(len) != data.size() - 4)
    return Errf("{}: damaged integrity key file: the length field says {} bytes but {} follow", PathText(keyFile), len,
                data.size() - 4);
  return data.substr(4);
}

Result<std::string> RecoverSignedChecksum(std::string_view runtimeKey, std::string_view publicKeyPem) {
  auto signature = Base64Decode(runtimeKey);
  if (!signature) return Wrapf("integrity key is not valid Base64", signature.error());

  // The memory BIO refers to the caller's PEM bytes without copying them, so publicKeyPem must
  // stay alive until the key has been parsed.
  Bio bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  PKey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return Err(OpenSslError("reading the integrity public key"));

  PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // Sized for the largest output the key can give. The recover call then sets len to the real
  // length, and the string is cut to it below.
  std::string recovered(static_cast<size_t>(EVP_PKEY_get_size(key.get())), '\0');
  size_t len = recovered.size();
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data());
  // Recovers the signed payload itself instead of comparing it with a known digest. No digest
  // algorithm is set on the context, so the result is the bare content of the PKCS#1 block, which
  // the Verify functions compare with a checksum text.
  bool ok = ctx && EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(recovered.data()), &len, sig,
                                    signature->size()) == 1;
  if (!ok) {
    ERR_clear_error();
    return Err("integrity key was not signed with the integrity private key");
  }
  recovered.resize(len);
  return recovered;
}

// ----- app.bin

EncryptedArchive::EncryptedArchive(EncryptedArchive&&) noexcept = default;
EncryptedArchive& EncryptedArchive::operator=(EncryptedArchive&&) noexcept = default;
EncryptedArchive::~EncryptedArchive() = default;

// Reads the header, decrypts the names index, pairs each name with its table row and checks the
// rows against the file size. The file holds an entry count and an index size (4 bytes each), the
// index, 12 bytes per entry, then the entries' data. With 2 entries and a 48-byte index, data
// starts at 8 + 48 + 24 = 80.
Result<EncryptedArchive> EncryptedArchive::Open(const fs::path& appBin, std::string_view runtimeKey) {
  auto decoded = Base64Decode(runtimeKey);
  if (!decoded) return Wrapf("failed to decode runtime key", decoded.error());
  EncryptedArchive a;
  a.path_ = appBin;
  Sha256 keyHash;
  keyHash.Update(*decoded);
  a.aesKey_ = keyHash.Digest();

  VK_ASSIGN_OR_RETURN(a.file_, File::Open(appBin, OpenMode::Read));
  VK_ASSIGN_OR_RETURN(FileInfo info, a.file_.Info());
  if (!info.IsRegular()) return Errf("read {}: not a regular file", PathText(appBin));
  const uint64_t size = info.Size;

  unsigned char head[8];
  if (size < sizeof head) return damaged(appBin, "shorter than its header");
  VK_TRY(a.file_.ReadAt(head, sizeof head, 0));
  // Both fields are widened to 64 bits, so 12 * count and the sums below cannot wrap for any
  // 32-bit value.
  uint64_t count = LoadLE32(head);
  uint64_t indexSize = LoadLE32(head + 4);
  // The index is a 16-byte IV plus CBC ciphertext in whole blocks. Padding adds at least one block
  // even to an empty text, hence the minimum of 32.
  if (indexSize < 32 || indexSize % 16 != 0) return damaged(appBin, fmt::format("paths index of {} bytes", indexSize));
  uint64_t dataStart = 8 + indexSize + 12 * count;
  // Checked before the index and table buffers are allocated, so a damaged header cannot ask for
  // more memory than the file's own size justifies.
  if (dataStart > size) return damaged(appBin, "the index and table do not fit in the file");

  std::string blob(indexSize, '\0');
  VK_TRY(a.file_.ReadAt(blob.data(), blob.size(), 8));
  CipherCtx c(EVP_CIPHER_CTX_new());
  std::string index(indexSize, '\0');
  int len = 0;
  int finalLen = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  auto* out = reinterpret_cast<unsigned char*>(index.data());
  if (c.get() == nullptr ||
      EVP_DecryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(a.aesKey_.data()),
                         in) != 1 ||
      EVP_DecryptUpdate(c.get(), out, &len, in + 16, static_cast<int>(indexSize - 16)) != 1 ||
      EVP_DecryptFinal_ex(c.get(), out + len, &finalLen) != 1)
    return undecryptable(appBin, "the paths index");
  // Drops the padding: the buffer was as large as the ciphertext with its IV, and only len +
  // finalLen bytes are text.
  index.resize(static_cast<size_t>(len + finalLen));

  std::vector<std::string> names;
  if (count > 0) names = Split(index, ';');
  // Names are joined with ';', so "a.js;b.js" needs a count of 2. An archive with no entries must
  // have an index that decrypts to nothing.
  if (names.size() != count || (count == 0 && !index.empty()))
    return undecryptable(appBin, fmt::format("the paths index ({} names for {} table rows)", names.size(), count));

  std::string table(12 * count, '\0');
  VK_TRY(a.file_.ReadAt(table.data(), table.size(), 8 + indexSize));
  uint64_t expected = dataStart;
  a.entries_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto* row = reinterpret_cast<const unsigned char*>(table.data()) + 12 * i;
    ArchiveEntry e{std::move(names[i]), LoadLE32(row), LoadLE32(row + 4), LoadLE32(row + 8)};
    // Entries must lie back to back in table order. If the first starts at 80 and takes 32 bytes,
    // the second must have Offset 112. The sum is done in 64 bits, so an offset near the 32-bit
    // limit does not wrap past the size check.
    if (e.Offset != expected || e.EncSize != encryptedSize(e.OrigSize) || e.Offset + uint64_t{e.EncSize} > size)
      return damaged(appBin, fmt::format("table row {} ({}) does not match the format", i, Quote(e.Name)));
    expected += e.EncSize;
    a.entries_.push_back(std::move(e));
  }
  if (expected != size) return damaged(appBin, fmt::format("{} bytes after the last entry", size - expected));
  // The last block of every entry must carry exactly the padding its size calls for; this catches a
  // wrong key at once even where the index happens to decrypt to a plausible text.
  for (const ArchiveEntry& e : a.entries_) VK_TRY(a.checkLastBlock(e));
  return a;
}

// Decrypts just the final block, using the ciphertext block before it as the IV, as CBC allows;
// for a one-block entry that is the entry's real IV. This needs an entry of at least 32 bytes.
Status EncryptedArchive::checkLastBlock(const ArchiveEntry& e) const {
  unsigned char tail[32];
  VK_TRY(file_.ReadAt(tail, sizeof tail, uint64_t{e.Offset} + e.EncSize - sizeof tail));
  CipherCtx c(EVP_CIPHER_CTX_new());
  unsigned char plain[32];
  int len = 0;
  // Padding is turned off because OpenSSL would otherwise hold the last block back until the final
  // call, and len would be 0 here.
  if (c.get() == nullptr ||
      EVP_DecryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(aesKey_.data()),
                         tail) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.get(), 0) != 1 || EVP_DecryptUpdate(c.get(), plain, &len, tail + 16, 16) != 1 ||
      len != 16)
    return undecryptable(path_, Quote(e.Name));
  // An OrigSize of 20 gives a pad of 12, so bytes 4 to 15 must all be 12. An OrigSize of 32 gives
  // a full block of 16s.
  unsigned pad = 16 - e.OrigSize % 16;
  for (unsigned i = 16 - pad; i < 16; ++i)
    if (plain[i] != pad) return undecryptable(path_, Quote(e.Name));
  return {};
}

// Decrypts chunk by chunk and passes on each piece as soon as it is ready. The final padding and
// total size are checked only at the end, so the sink may already have received data when an error
// is returned; callers must then discard it.
Status EncryptedArchive::Stream(size_t i, const ChunkSink& sink) const {
  if (i >= entries_.size()) return Errf("{}: no entry {}", PathText(path_), i);
  const ArchiveEntry& e = entries_[i];
  unsigned char iv[16];
  VK_TRY(file_.ReadAt(iv, sizeof iv, e.Offset));
  CipherCtx c(EVP_CIPHER_CTX_new());
  if (c.get() == nullptr ||
      EVP_DecryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(aesKey_.data()),
                         iv) != 1)
    return Err(OpenSslError("decrypting"));
  uint64_t pos = uint64_t{e.Offset} + 16;
  uint64_t left = e.EncSize - 16;
  // Sized to the entry and left uninitialised: most entries are small, and zeroing a full chunk
  // for each of them costs more than decrypting them.
  size_t bufSize = static_cast<size_t>(std::min<uint64_t>(left, kChunkSize));
  std::unique_ptr<unsigned char[]> in(new unsigned char[bufSize]);
  // OpenSSL may write up to one block more than it is given, because it can release a block held
  // back from the previous call.
  std::unique_ptr<unsigned char[]> out(new unsigned char[bufSize + 16]);
  uint64_t produced = 0;
  auto deliver = [&](int n) -> Status {
    produced += static_cast<uint64_t>(n);
    // Tested before the sink is called, so the sink does not get more than OrigSize bytes.
    if (produced > e.OrigSize) return undecryptable(path_, Quote(e.Name));
    if (n > 0) return sink(std::string_view(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(n)));
    return {};
  };
  while (left > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunkSize));
    VK_TRY(file_.ReadAt(in.get(), n, pos));
    pos += n;
    left -= n;
    int len = 0;
    if (EVP_DecryptUpdate(c.get(), out.get(), &len, in.get(), static_cast<int>(n)) != 1)
      return undecryptable(path_, Quote(e.Name));
    VK_TRY(deliver(len));
  }
  int len = 0;
  // Can write at the start of out again, since the previous piece has already been delivered.
  if (EVP_DecryptFinal_ex(c.get(), out.get(), &len) != 1) return undecryptable(path_, Quote(e.Name));
  VK_TRY(deliver(len));
  if (produced != e.OrigSize) return undecryptable(path_, Quote(e.Name));
  return {};
}

Result<std::string> EncryptedArchive::Read(size_t i) const {
  std::string data;
  // Guarded because the index is not checked until Stream runs, which reports an invalid one as an
  // error.
  if (i < entries_.size()) data.reserve(entries_[i].OrigSize);
  VK_TRY(Stream(i, [&](std::string_view chunk) -> Status {
    data.append(chunk);
    return {};
  }));
  return data;
}

Result<std::string> EncryptedArchive::Checksum() const {
  Sha256 hash;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Name and content are fed with no separator or length between them, so the signing side must
    // feed the same bytes in the same order.
    hash.Update(entries_[i].Name);
    VK_TRY(Stream(i, [&](std::string_view chunk) -> Status {
      hash.Update(chunk);
      return {};
    }));
  }
  return hash.HexDigest();
}

// ----- app.zip

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : path_(std::move(other.path_)), zip_(other.zip_), names_(std::move(other.names_)) {
  // Leaves the source without a handle, so that its destructor does not discard the one now owned
  // here.
  other.zip_ = nullptr;
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    // Releases the handle held so far, which would leak once zip_ is overwritten.
    if (zip_ != nullptr) zip_discard(zip_);
    path_ = std::move(other.path_);
    zip_ = other.zip_;
    names_ = std::move(other.names_);
    other.zip_ = nullptr;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

Result<ZipArchive> ZipArchive::Open(const fs::path& appZip) {
  int code = 0;
  zip_t* za = zip_open(PathText(appZip).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // Only a missing file carries an errno value; other failures get 0. The message is formatted
    // before zip_error_fini, which may free the text that zip_error_strerror returned.
    Error e(fmt::format("open {}: {}", PathText(appZip), zip_error_strerror(&ze)), code == ZIP_ER_NOENT ? ENOENT : 0);
    zip_error_fini(&ze);
    return Err(e);
  }
  ZipArchive a;
  a.path_ = appZip;
  // Handing the handle to the object before reading names means that the early return below also
  // closes it.
  a.zip_ = za;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) return Errf("read {}: {}", PathText(appZip), zip_strerror(za));
    // A name's position equals its libzip index, which lets Stream use the same i for both.
    a.names_.emplace_back(name);
  }
  return a;
}

Status ZipArchive::Stream(size_t i, const ChunkSink& sink) const {
  if (i >= names_.size()) return Errf("{}: no entry {}", PathText(path_), i);
  zip_file_t* f = zip_fopen_index(zip_, i, 0);
  if (f == nullptr) return Errf("read {} in {}: {}", Quote(names_[i]), PathText(path_), zip_strerror(zip_));
  zip_stat_t zs;
  size_t bufSize = kChunkSize;
  // The buffer follows the entry's size when libzip knows it: 100 bytes for a 100-byte entry, 256
  // KiB for anything larger than that. The lower limit of 1 keeps an empty entry from making a
  // zero-length buffer.
  if (zip_stat_index(zip_, i, 0, &zs) == 0 && (zs.valid & ZIP_STAT_SIZE))
    bufSize = static_cast<size_t>(std::clamp<zip_uint64_t>(zs.size, 1, kChunkSize));
  std::unique_ptr<char[]> buf(new char[bufSize]);
  Status st;
  // Ends at end of data, on a read error or when the sink fails. All three reach zip_fclose below,
  // and st keeps the error; its text is taken from f before f is closed.
  while (st) {
    zip_int64_t n = zip_fread(f, buf.get(), bufSize);
    if (n < 0) {
      st = Errf("read {} in {}: {}", Quote(names_[i]), PathText(path_), zip_file_strerror(f));
      break;
    }
    if (n == 0) break;
    st = sink(std::string_view(buf.get(), static_cast<size_t>(n)));
  }
  zip_fclose(f);
  return st;
}

Result<std::string> ZipArchive::Read(size_t i) const {
  std::string data;
  VK_TRY(Stream(i, [&](std::string_view chunk) -> Status {
    data.append(chunk);
    return {};
  }));
  return data;
}

// ----- verification

Status VerifyEncryptedArchive(const EncryptedArchive& archive, std::string_view runtimeKey,
                              std::string_view publicKeyPem) {
  // The signature comes first, so a key that does not verify fails before the whole archive is
  // decrypted for its checksum.
  VK_ASSIGN_OR_RETURN(std::string signedChecksum, RecoverSignedChecksum(runtimeKey, publicKeyPem));
  VK_ASSIGN_OR_RETURN(std::string checksum, archive.Checksum());
  if (checksum != signedChecksum)
    return Errf("{}: integrity check failed: the contents do not match the integrity key", PathText(archive.Path()));
  return {};
}

Status VerifyZipArchive(const fs::path& appZip, std::string_view runtimeKey, std::string_view publicKeyPem) {
  VK_ASSIGN_OR_RETURN(std::string signedChecksum, RecoverSignedChecksum(runtimeKey, publicKeyPem));
  VK_ASSIGN_OR_RETURN(std::string checksum, getAppZipFileCheckSum(appZip));
  if (checksum != signedChecksum)
    return Errf("{}: integrity check failed: the file does not match the integrity key", PathText(appZip));
  return {};
}

// ----- the application in a resources folder

Result<AppArchive> AppArchive::Open(const fs::path& resourcesDir, std::string_view publicKeyPem) {
  VK_ASSIGN_OR_RETURN(std::string runtimeKey, ReadRuntimeKeyFile(resourcesDir / kRuntimeKeyFileName));
  AppArchive app;
  if (PathExists(resourcesDir / kAppBinFileName)) {
    VK_ASSIGN_OR_RETURN(EncryptedArchive bin, EncryptedArchive::Open(resourcesDir / kAppBinFileName, runtimeKey));
    VK_TRY(VerifyEncryptedArchive(bin, runtimeKey, publicKeyPem));
    // Names are copied before bin is moved into the shared pointer on the next line.
    for (const ArchiveEntry& e : bin.Entries()) app.names_.push_back(e.Name);
    app.encrypted_ = std::make_shared<EncryptedArchive>(std::move(bin));
    return app;
  }
  if (PathExists(resourcesDir / kAppZipFileName)) {
    // The zip is verified by path before it is opened, whereas app.bin has to be opened first
    // because its checksum covers decrypted entries.
    VK_TRY(VerifyZipArchive(resourcesDir / kAppZipFileName, runtimeKey, publicKeyPem));
    VK_ASSIGN_OR_RETURN(ZipArchive zip, ZipArchive::Open(resourcesDir / kAppZipFileName));
    app.names_ = zip.Names();
    app.zip_ = std::make_shared<ZipArchive>(std::move(zip));
    return app;
  }
  return Errf("no app.bin or app.zip in {}", PathText(resourcesDir));
}

Status AppArchive::Stream(size_t i, const ChunkSink& sink) const {
  // Open sets exactly one of the two pointers before it succeeds, so zip_ is set whenever
  // encrypted_ is null.
  return encrypted_ ? encrypted_->Stream(i, sink) : zip_->Stream(i, sink);
}

// Works through the entries in order and stops at the first error. Files written before that,
// including a partly written one, stay on disk.
Status AppArchive::ExtractTo(const fs::path& dir) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string& name = names_[i];
    bool safe = !name.empty() && name.front() != '/';
    // Refuses names with an empty, "." or ".." component, so "a/../b" and "a//b" both fail even
    // though the first would still resolve inside dir.
    for (const std::string& part : Split(name, '/')) safe = safe && !part.empty() && part != "." && part != "..";
    if (!safe) return Errf("refusing to extract {}: the name would leave {}", Quote(name), PathText(dir));
    fs::path target = dir / name;
    VK_TRY(MakeDirs(target.parent_path()));
    VK_ASSIGN_OR_RETURN(File out, File::Open(target, OpenMode::CreateOrTruncate, 0666));
    uint64_t pos = 0;
    Status st = Stream(i, [&](std::string_view chunk) -> Status {
      VK_TRY(out.WriteAt(chunk.data(), chunk.size(), pos));
      pos += chunk.size();
      return {};
    });
    // Closed even when streaming failed. The streaming error is reported first, and a close error
    // counts only if the content was written.
    Status closed = out.Close();
    VK_TRY(st);
    VK_TRY(closed);
  }
  return {};
}

}  // namespace vk
