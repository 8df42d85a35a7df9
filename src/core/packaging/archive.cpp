#include "core/packaging/archive.h"

#include <libdeflate.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/packaging/pack_links.h"
#include "os/fs.h"
#include "project/app_paths.h"
#include "util/base64.h"
#include "util/le_bytes.h"
#include "util/openssl.h"
#include "util/sha256.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// rel below the archive path, cleaned lexically ("." and ".." resolved, no doubled separator);
// rel unchanged when the archive path is empty.
std::string joinName(const std::string& archivePath, const std::string& rel) {
  if (archivePath.empty()) return rel;
  return PathText((fs::path(archivePath) / rel).lexically_normal());
}

std::string baseName(std::string_view sourcePath) {
  while (sourcePath.size() > 1 && sourcePath.back() == '/') sourcePath.remove_suffix(1);
  size_t slash = sourcePath.rfind('/');
  return std::string(slash == std::string_view::npos || sourcePath.size() == 1 ? sourcePath
                                                                               : sourcePath.substr(slash + 1));
}

// Status of a file that will be read through any links; only regular files can be packed. A link
// that leads nowhere is named as one, with where it points.
Result<FileInfo> regularFileInfo(const std::string& path) {
  auto found = Stat(path, "open");
  if (!found && found.error().IsNotExist()) {
    if (auto target = ReadLink(path))
      return Err(PathError("open", path, "dangling symbolic link to " + Quote(*target)));
  }
  VK_ASSIGN_OR_RETURN(FileInfo info, std::move(found));
  if (info.IsDir()) return Err(SysError("read", path, EISDIR));
  if (!info.IsRegular()) return Err(PathError("read", path, "not a regular file"));
  return info;
}

// Relative paths (native separators) of every file below dir, the holder's real folder or one
// of its folders that a link leads to (below prefix). A link to a file is listed when its target
// may be packed; a link to a folder inside the holder is walked like a folder.
Status walkFiles(const fs::path& dir, const fs::path& dirReal, const fs::path& holder, const std::string& prefix,
                 int depth, PackLinks& links, std::vector<std::string>& out) {
  return WalkTree(dir, [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Rel.empty()) return WalkStep::Continue;
    if (e.Kind == FileKind::Directory) {
      // Folders count too: links that branch at every level multiply folders long before files.
      if (depth > 0) VK_TRY(links.Count(0, holder));
      return WalkStep::Continue;
    }
    const std::string rel = prefix.empty() ? e.Rel : PathText(fs::path(prefix) / e.Rel);
    if (e.Kind == FileKind::Symlink) {
      auto target = Stat(e.Path);
      // One that leads nowhere is listed, and named as one when it is looked up.
      // Entries below a walked folder are no links, so the link's folder is known without resolving.
      const fs::path realParent = (dirReal / e.Rel).parent_path();
      if (target && target->IsDir()) {
        if (depth >= 32) return Errf("{}: too many links to folders in a row", PathText(e.Path));
        VK_ASSIGN_OR_RETURN(const fs::path real, links.CheckFolderLink(e.Path, holder, realParent));
        VK_TRY(links.Count(0, holder));
        VK_TRY(walkFiles(real, real, holder, rel, depth + 1, links, out));
        return WalkStep::Continue;
      }
      if (target) {
        VK_TRY(links.CheckFileLink(e.Path, holder, realParent));
        VK_TRY(links.Count(target->Size, holder));
      }
    } else if (depth > 0) {
      auto info = Stat(e.Path);
      VK_TRY(links.Count(info ? info->Size : 0, holder));
    }
    out.push_back(rel);
    return WalkStep::Continue;
  });
}

unsigned workerCount(size_t files) { return static_cast<unsigned>(std::min<size_t>(packingThreads(), files)); }

// Runs work on the calling thread and on up to n - 1 more (fewer where no more can start), and
// waits for all of them.
void runOnThreads(unsigned n, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads do the same work.
  }
  work();
  for (auto& t : threads) t.join();
}

// The error of the earliest file that failed, as if the files had been handled one by one: files
// after it need not be handled, files before it still are.
class EarliestFailure {
 public:
  bool Before(size_t index) const { return first_.load(std::memory_order_relaxed) < index; }
  void Record(size_t index, Error error) {
    std::lock_guard lock(mu_);
    if (index >= first_.load(std::memory_order_relaxed)) return;
    first_.store(index, std::memory_order_relaxed);
    error_ = std::move(error);
  }
  Status Result() && {
    if (error_) return Err(std::move(*error_));
    return {};
  }

 private:
  std::atomic<size_t> first_{SIZE_MAX};
  std::mutex mu_;
  std::optional<Error> error_;
};

// Runs check on every listed file on all cores (one look-up per file counts on large trees); the
// error is that of the earliest file that fails.
template <typename Files, typename Check>
Status checkEachFile(Files& files, const Check& check) {
  std::atomic<size_t> next{0};
  EarliestFailure failed;
  constexpr size_t kChunk = 256;
  auto work = [&] {
    while (true) {
      const size_t begin = next.fetch_add(kChunk);
      if (begin >= files.size()) return;
      for (size_t i = begin; i < std::min(begin + kChunk, files.size()) && !failed.Before(i); ++i) {
        if (Status st = check(files[i]); !st) failed.Record(i, std::move(st).error());
      }
    }
  };
  runOnThreads(workerCount((files.size() + kChunk - 1) / kChunk), work);
  return std::move(failed).Result();
}

}  // namespace

unsigned packingThreads() {
  unsigned n = 0;
#if defined(__linux__)
  // The cores this process may run on (taskset, a container's share), not all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

Result<std::vector<CollectedFile>> collectFiles(const fs::path& baseDir, const SourceSet& sources) {
  std::vector<CollectedFile> files;
  PackLinks links(baseDir);
  // A folder that cannot be walked ends the list, after the files before it were looked up.
  Status walked;
  for (const auto& [sourcePath, archivePath] : sources) {
    fs::path full = baseDir / fs::path(sourcePath).relative_path();
    auto info = Stat(full);
    if (!info) continue;
    if (info->IsDir()) {
      std::vector<std::string> rels;
      auto holder = RealPath(full);
      walked = holder ? walkFiles(full, *holder, *holder, "", 0, links, rels) : Status(Err(holder.error()));
      if (!walked) break;
      // The files share the walked folder's prefix, so this is the order of their full paths.
      std::sort(rels.begin(), rels.end());
      for (const std::string& rel : rels) {
        CollectedFile f;
        f.path = PathText(full / rel);
        f.name = ReplaceAll(joinName(archivePath, rel), "\\", "/");
        files.push_back(std::move(f));
      }
    } else {
      CollectedFile f;
      f.path = PathText(full);
      f.name = ReplaceAll(archivePath.empty() ? baseName(sourcePath) : archivePath, "\\", "/");
      files.push_back(std::move(f));
    }
  }
  VK_TRY(checkEachFile(files, [](CollectedFile& f) -> Status {
    VK_ASSIGN_OR_RETURN(FileInfo info, regularFileInfo(f.path));
    f.size = info.Size;
    f.modTime = info.ModTime;
    f.changeTime = info.ChangeTime;
    return {};
  }));
  VK_TRY(walked);
  return files;
}

Error changedSizeError(const CollectedFile& f) {
  return Errf("read {}: the file changed size while it was being packed (it had {} bytes)", f.path, f.size).error();
}

Error changedFileError(const CollectedFile& f) {
  return Errf("read {}: the file changed while it was being packed and sealed: stop what writes to it during "
              "the build, or leave it out of the application",
              f.path)
      .error();
}

Status checkUnchanged(const std::vector<CollectedFile>& files) {
  return checkEachFile(files, [](const CollectedFile& f) -> Status {
    VK_ASSIGN_OR_RETURN(FileInfo info, regularFileInfo(f.path));
    if (info.Size != f.size || info.ModTime != f.modTime || info.ChangeTime != f.changeTime)
      return Err(changedFileError(f));
    return {};
  });
}

std::string pkcs7Pad(std::string_view data, size_t blockSize) {
  size_t pad = blockSize - data.size() % blockSize;
  std::string out;
  out.reserve(data.size() + pad);
  out.append(data);
  out.append(pad, static_cast<char>(pad));
  return out;
}

Result<std::string> aesEncrypt(std::string_view data, std::string_view key) {
  const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                             : key.size() == 16 ? EVP_aes_128_cbc()
                                                : nullptr;
  if (cipher == nullptr) return Errf("crypto/aes: invalid key size {}", key.size());
  std::string padded = pkcs7Pad(data, 16);
  std::string out(16 + padded.size(), '\0');
  auto* iv = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(iv, 16) != 1) return Err(OpenSslError("reading random bytes"));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr) return Err(OpenSslError("creating cipher"));
  int len = 0;
  int finalLen = 0;
  bool ok = EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
            EVP_EncryptUpdate(ctx.get(), iv + 16, &len, reinterpret_cast<const unsigned char*>(padded.data()),
                              static_cast<int>(padded.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), iv + 16 + len, &finalLen) == 1;
  if (!ok) return Err(OpenSslError("encrypting"));
  return out;
}

namespace {

constexpr size_t kChunkSize = 1 << 20;

struct FileSlot {
  const CollectedFile* file;
  uint64_t offset;
  size_t index;  // in the archive's order
};

// One encryption worker: its cipher context and buffers, reused from file to file.
class FileEncryptor {
 public:
  FileEncryptor() : ctx_(EVP_CIPHER_CTX_new()), in_(kChunkSize), out_(2 * kChunkSize + 64) {}
  FileEncryptor(const FileEncryptor&) = delete;
  FileEncryptor& operator=(const FileEncryptor&) = delete;

  // Encrypts one file as it is read and writes the blob at slot.offset: a small file takes one
  // open, one read and one write.
  // It gives up (with no error) once an earlier file has failed, since that one's error is reported.
  Status Encrypt(const OutputFile& out, const FileSlot& slot, const unsigned char* key, const EarliestFailure& failed) {
    VK_ASSIGN_OR_RETURN(File in, File::OpenListed(slot.file->path));
    if (slot.file->size >= kChunkSize) in.AdviseSequential();
    return encryptFile(in, out, slot, key, failed);
  }

 private:
  Status encryptFile(File& in, const OutputFile& out, const FileSlot& slot, const unsigned char* key,
                     const EarliestFailure& failed) {
    const CollectedFile& f = *slot.file;
    if (ctx_ == nullptr) return Err(OpenSslError("creating cipher"));
    unsigned char* o = out_.data();
    if (RAND_bytes(o, 16) != 1) return Err(OpenSslError("reading random bytes"));
    if (EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_cbc(), nullptr, key, o) != 1) return Err(OpenSslError("encrypting"));
    size_t filled = 16;  // the IV, written with the first ciphertext
    uint64_t pos = slot.offset;
    uint64_t remaining = f.size;
    uint32_t crc = 0;
    // A regular file gives less than asked only at its end; one that grew after its last read is
    // caught by the look-up once every file is written.
    // An empty file is read too: one listed empty that has bytes (a /proc file) changed size.
    for (bool first = true; remaining > 0 || first; first = false) {
      if (failed.Before(slot.index)) return {};
      // One byte past the listed size is asked for, so that a file that grew is noticed.
      size_t want = static_cast<size_t>(std::min<uint64_t>(remaining + 1, kChunkSize));
      VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(in_.data(), want));
      if (n > remaining || (n == 0 && remaining > 0)) return changedSize(f);
      if (n == 0) break;
      remaining -= static_cast<uint64_t>(n);
      if (f.sealed) crc = static_cast<uint32_t>(libdeflate_crc32(crc, in_.data(), n));
      int len = 0;
      if (EVP_EncryptUpdate(ctx_.get(), o + filled, &len, in_.data(), static_cast<int>(n)) != 1)
        return Err(OpenSslError("encrypting"));
      filled += static_cast<size_t>(len);
      if (filled >= kChunkSize) {
        VK_TRY(out.WriteAt(o, filled, pos));
        pos += filled;
        filled = 0;
      }
    }
    int len = 0;
    if (EVP_EncryptFinal_ex(ctx_.get(), o + filled, &len) != 1) return Err(OpenSslError("encrypting"));
    filled += static_cast<size_t>(len);
    if (pos + filled != slot.offset + encryptedSize(f.size)) return changedSize(f);
    // What the key was made from must be what is stored, or the archive would not open.
    if (f.sealed && crc != f.digest) return Err(changedFileError(f));
    return out.WriteAt(o, filled, pos);
  }

  static std::unexpected<Error> changedSize(const CollectedFile& f) { return Err(changedSizeError(f)); }

  CipherCtx ctx_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
};

// Encrypts the files on all cores, each worker taking whole files in turn, the largest first so
// that no large file is left running alone at the end, and writing each blob at its precomputed
// offset, so the bytes do not depend on which worker took which file.
Status encryptFiles(const OutputFile& out, const std::vector<FileSlot>& slots, const unsigned char* key) {
  std::vector<const FileSlot*> order;
  order.reserve(slots.size());
  for (const FileSlot& s : slots) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(),
                   [](const FileSlot* a, const FileSlot* b) { return a->file->size > b->file->size; });
  std::atomic<size_t> next{0};
  EarliestFailure failed;
  auto work = [&] {
    FileEncryptor enc;
    for (size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
      const FileSlot& slot = *order[k];
      if (failed.Before(slot.index)) continue;
      if (Status st = enc.Encrypt(out, slot, key, failed); !st) failed.Record(slot.index, std::move(st).error());
    }
  };
  runOnThreads(workerCount(slots.size()), work);
  return std::move(failed).Result();
}

// The AES key of a Base64 key text: the SHA-256 digest of the decoded bytes.
Result<std::string> aesKeyOf(std::string_view runtimeKey) {
  auto decoded = Base64Decode(runtimeKey);
  if (!decoded) return Wrapf("failed to decode runtime key", decoded.error());
  Sha256 keyHash;
  keyHash.Update(*decoded);
  return keyHash.Digest();
}

Status writeEncrypted(const fs::path& outputPath, const std::vector<CollectedFile>& files, const std::string& aesKey) {
  if (files.empty()) return Err("no files to write to binary");

  fs::path outFile = outputPath / kAppBinFileName;
  std::string index;
  for (const CollectedFile& f : files) {
    if (f.name.find(';') != std::string::npos)
      return Errf("cannot pack {} into {}: its name {} contains \";\", which the paths index cannot hold",
                  f.path, PathText(outFile), Quote(f.name));
    if (&f != &files.front()) index += ';';
    index += f.name;
  }

  // Every size is known before any byte is encrypted, so the table can be written first.
  uint64_t indexSize = encryptedSize(index.size());
  uint64_t offset = 8 + indexSize + 12 * static_cast<uint64_t>(files.size());
  std::vector<FileSlot> slots;
  slots.reserve(files.size());
  for (const CollectedFile& f : files) {
    slots.push_back({&f, offset, slots.size()});
    offset += encryptedSize(f.size);
  }
  if (offset > UINT32_MAX)
    return Errf("cannot write {}: the application would take {} bytes, and the archive must stay below 4 GiB",
                PathText(outFile), offset);

  auto encIndex = aesEncrypt(index, aesKey);
  if (!encIndex) return Wrapf("failed to encrypt paths index", encIndex.error());

  if (auto st = MakeDirs(outputPath, 0755); !st) return Wrapf("failed to create output directory", st.error());
  auto out = OutputFile::Create(outFile);
  if (!out) return Wrapf("failed to create output file", out.error());

  std::string head;
  head.reserve(8 + encIndex->size() + 12 * files.size());
  AppendField(head, static_cast<uint32_t>(files.size()));
  AppendField(head, static_cast<uint32_t>(encIndex->size()));
  head += *encIndex;
  for (const FileSlot& s : slots) {
    AppendField(head, static_cast<uint32_t>(s.offset));
    AppendField(head, static_cast<uint32_t>(encryptedSize(s.file->size)));
    AppendField(head, static_cast<uint32_t>(s.file->size));
  }
  VK_TRY(out->WriteAt(head.data(), head.size(), 0));
  VK_TRY(encryptFiles(*out, slots, reinterpret_cast<const unsigned char*>(aesKey.data())));
  VK_TRY(checkUnchanged(files));
  return out->Commit();
}

}  // namespace

Status WriteBinary(const fs::path& outputPath, const fs::path& baseDir, const SourceSet& sources,
                   std::string_view runtimeKey) {
  VK_ASSIGN_OR_RETURN(std::string aesKey, aesKeyOf(runtimeKey));
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(baseDir, sources));
  return writeEncrypted(outputPath, files, aesKey);
}

Status writeBinaryFiles(const fs::path& outputPath, const std::vector<CollectedFile>& files,
                        std::string_view runtimeKey) {
  VK_ASSIGN_OR_RETURN(std::string aesKey, aesKeyOf(runtimeKey));
  return writeEncrypted(outputPath, files, aesKey);
}

}  // namespace vk
