// The application archives: the encrypted "app.bin" with its paths index, and "app.zip".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vk {

// Source path (relative to a base directory, "/"-separated) to archive path (empty: the source
// path's base name). A path may name a file or a directory (every file below it).
using SourceSet = std::map<std::string, std::string>;

// One file to store: its archive name ("/"-separated), where it lies, and its size and status
// times when collected; once the integrity checksum has read it, the CRC-32 of what it read.
struct CollectedFile {
  std::string name;
  std::string path;  // native path; a plain string, as one is kept per file
  uint64_t size = 0;
  int64_t modTime = 0;
  int64_t changeTime = 0;
  uint32_t digest = 0;
  bool sealed = false;  // digest holds what the checksum read
};

// Lists the files of a source set in the integrity checksum's feed order: source paths ascending
// by byte value; the files below a directory ascending by their full native paths. Missing source
// paths are skipped. Inside a directory, a link to a folder inside it is walked as a folder, and a
// link to a file is read through when its target lies inside that directory, baseDir or baseDir's
// workspace root (PackLinks; other links fail naming the link and its target). Every listed file
// must be readable as a regular file: "read <path>: is a directory", "open <path>: ...".
Result<std::vector<CollectedFile>> collectFiles(const std::filesystem::path& baseDir, const SourceSet& sources);

// The error for a collected file whose bytes no longer match its listed size while it is packed.
Error changedSizeError(const CollectedFile& f);
// The error for a collected file that changed in place between or during the passes that read it.
Error changedFileError(const CollectedFile& f);
// Looks every listed file up again (on all cores): the earliest one that is gone, or whose size or
// status times are no longer those collected, fails with changedFileError (or its lookup error).
Status checkUnchanged(const std::vector<CollectedFile>& files);

// Length of the encrypted blob of a plaintext of `size` bytes: IV plus PKCS#7-padded ciphertext.
constexpr uint64_t encryptedSize(uint64_t size) { return 16 + 16 * (size / 16 + 1); }

// Pads data with PKCS#7 to a multiple of blockSize (always adding 1 to blockSize bytes).
std::string pkcs7Pad(std::string_view data, size_t blockSize);

// A fresh random IV followed by the AES-CBC ciphertext of the padded data; `key` has 16, 24 or 32
// bytes. Errors come from the random source or the cipher.
Result<std::string> aesEncrypt(std::string_view data, std::string_view key);

// Writes outputPath/app.bin from the source set below baseDir, encrypted with the AES key derived
// from the Base64 key text runtimeKey. Entries are stored in collectFiles order. The file appears
// only when complete. Refuses names containing ";" and archives of 4 GiB or more before writing.
Status WriteBinary(const std::filesystem::path& outputPath, const std::filesystem::path& baseDir,
                   const SourceSet& sources, std::string_view runtimeKey);
// The same from files already collected. A sealed file whose bytes now read differently fails with
// changedFileError, and so does any file that checkUnchanged finds changed once all are written:
// the archive then never appears.
Status writeBinaryFiles(const std::filesystem::path& outputPath, const std::vector<CollectedFile>& files,
                        std::string_view runtimeKey);

// How app.zip is compressed: the worker threads (0: one per core this process may run on, at most
// 8), the largest file compressed whole on a worker, the blocks that larger files are cut into
// (each compressed on a worker too), and the memory that pieces compressed ahead of the writer may
// hold, counting what the pieces being compressed read and write. Threads and budget never change
// the bytes; the block size does for files above the whole-buffer limit. Memory stays near budget
// + threads x 4 MiB (the buffers a worker keeps) but for one whole file alone when it exceeds the
// budget. Sizes and offsets from zip64From (at most 4 GiB - 1, lowered by tests) are written in
// Zip64 fields.
struct ZipWriteLimits {
  unsigned threads = 0;
  uint64_t wholeBufferLimit = 16u << 20;
  uint64_t budget = 40u << 20;
  uint64_t zip64From = 0xFFFFFFFF;
  uint64_t blockSize = 1u << 20;
};

// The threads that packing spreads its work over: the cores this process may run on, at most 8.
unsigned packingThreads();

// Archive name to the Unix permission bits its zip entry records: the programs of packages.
using UnixModes = std::map<std::string, unsigned, std::less<>>;

// Writes the zip file at archivePath (its folder must exist): one Deflate entry per collected
// file in collectFiles order, with no times and no attributes but the Unix modes given ("made by
// Unix", a regular file with those bits), so equal files give equal bytes. The file appears only
// when complete, and only when no file changed while it was read (checkUnchanged); the error
// reported is that of the earliest failing file.
Status PackageFilesIntoZip(const std::filesystem::path& archivePath, const std::filesystem::path& baseDir,
                           const SourceSet& sources, const ZipWriteLimits& limits = {}, const UnixModes& modes = {});

}  // namespace vk
