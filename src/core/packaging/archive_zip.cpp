// "app.zip": entries compressed ahead on every core (large files in blocks), written in order
// through one large buffer, with the zip records made here so that nothing is written twice.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "core/packaging/archive.h"
#include "core/packaging/deflate_pool.h"
#include "os/fs.h"
#include "util/le_bytes.h"
#include "util/path.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50;
constexpr uint32_t kEnd64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersion = 20;       // Deflate; made on MS-DOS (high byte 0): no Unix modes
constexpr uint16_t kMadeByUnix = 3 << 8;  // for entries that record a Unix mode
constexpr uint32_t kRegularFile = 0100000;
constexpr uint16_t kVersionZip64 = 45;  // with Zip64 fields
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr size_t kWriteBuffer = 1u << 20;

// What the central directory needs of one written entry.
struct Entry {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t compressed = 0;
  uint32_t crc = 0;
  bool zip64Local = false;  // its local header carries both sizes in a Zip64 field
};

// Appends to the output file through one buffer, so the many small records of an archive cost
// a write per megabyte rather than a few per entry.
class BufferedOutput {
 public:
  explicit BufferedOutput(const OutputFile& out) : out_(out) { buf_.reserve(kWriteBuffer); }

  uint64_t Offset() const { return flushed_ + buf_.size(); }

  // The buffer, with room for at least n more bytes, to append records to.
  Result<Bytes*> Room(size_t n) {
    if (buf_.size() + n > buf_.capacity()) VK_TRY(Flush());
    if (n > buf_.capacity()) buf_.reserve(n);
    return &buf_;
  }

  Status Append(const unsigned char* data, size_t n) {
    if (n >= kWriteBuffer) {
      // Large enough to go straight to the file.
      VK_TRY(Flush());
      VK_TRY(out_.WriteAt(data, n, flushed_));
      flushed_ += n;
      return {};
    }
    VK_ASSIGN_OR_RETURN(Bytes * b, Room(n));
    b->insert(b->end(), data, data + n);
    return {};
  }

  // Writes over bytes appended earlier, at their offset.
  Status Overwrite(const Bytes& data, uint64_t offset) {
    VK_TRY(Flush());
    return out_.WriteAt(data.data(), data.size(), offset);
  }

  Status Flush() {
    if (buf_.empty()) return {};
    VK_TRY(out_.WriteAt(buf_.data(), buf_.size(), flushed_));
    flushed_ += buf_.size();
    buf_.clear();
    return {};
  }

 private:
  const OutputFile& out_;
  Bytes buf_;
  uint64_t flushed_ = 0;
};

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A size or offset field: the value, or the Zip64 mark when it does not fit below `limit`.
uint32_t field32(uint64_t value, uint64_t limit) {
  return value >= limit ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

void appendLocalHeader(Bytes& b, const CollectedFile& f, const Entry& e) {
  const uint16_t extraLen = e.zip64Local ? 20 : 0;
  AppendField(b, kLocalHeader);
  AppendField(b, e.zip64Local ? kVersionZip64 : kVersion);
  AppendField(b, static_cast<uint16_t>(isAscii(f.name) ? 0 : kFlagUtf8));
  AppendField(b, kMethodDeflate);
  AppendField(b, uint32_t{0});  // no time or date: equal files give equal bytes
  AppendField(b, e.crc);
  AppendField(b, e.zip64Local ? 0xFFFFFFFFu : static_cast<uint32_t>(e.compressed));
  AppendField(b, e.zip64Local ? 0xFFFFFFFFu : static_cast<uint32_t>(e.size));
  AppendField(b, static_cast<uint16_t>(f.name.size()));
  AppendField(b, extraLen);
  b.insert(b.end(), f.name.begin(), f.name.end());
  if (e.zip64Local) {
    AppendField(b, kZip64Extra);
    AppendField(b, uint16_t{16});
    AppendField(b, e.size);
    AppendField(b, e.compressed);
  }
}

// mode: the Unix permission bits the entry records (a program's execute bits); 0 records none.
void appendCentralHeader(Bytes& b, const CollectedFile& f, const Entry& e, uint64_t limit, unsigned mode) {
  // Only the fields that overflow go to the Zip64 field, in this order.
  uint16_t extraLen = 0;
  for (uint64_t v : {e.size, e.compressed, e.offset}) extraLen += v >= limit ? 8 : 0;
  const uint16_t version = extraLen != 0 || e.zip64Local ? kVersionZip64 : kVersion;
  AppendField(b, kCentralHeader);
  AppendField(b, static_cast<uint16_t>(mode != 0 ? kMadeByUnix | version : version));  // made by
  AppendField(b, version);  // needed
  AppendField(b, static_cast<uint16_t>(isAscii(f.name) ? 0 : kFlagUtf8));
  AppendField(b, kMethodDeflate);
  AppendField(b, uint32_t{0});
  AppendField(b, e.crc);
  AppendField(b, field32(e.compressed, limit));
  AppendField(b, field32(e.size, limit));
  AppendField(b, static_cast<uint16_t>(f.name.size()));
  AppendField(b, static_cast<uint16_t>(extraLen == 0 ? 0 : extraLen + 4));
  AppendField(b, uint16_t{0});  // comment
  AppendField(b, uint16_t{0});  // disk
  AppendField(b, uint16_t{0});  // internal attributes
  AppendField(b, mode != 0 ? (kRegularFile | (mode & 07777)) << 16 : uint32_t{0});  // external attributes
  AppendField(b, field32(e.offset, limit));
  b.insert(b.end(), f.name.begin(), f.name.end());
  if (extraLen != 0) {
    AppendField(b, kZip64Extra);
    AppendField(b, extraLen);
    for (uint64_t v : {e.size, e.compressed, e.offset})
      if (v >= limit) AppendField(b, v);
  }
}

// The end records: Zip64 ones first when the count, size or offset of the directory overflow.
void appendEnd(Bytes& b, uint64_t count, uint64_t dirOffset, uint64_t dirSize, uint64_t limit) {
  const bool zip64 = count >= std::min<uint64_t>(limit, 0xFFFF) || dirOffset >= limit || dirSize >= limit;
  if (zip64) {
    const uint64_t end64Offset = dirOffset + dirSize;
    AppendField(b, kEnd64);
    AppendField(b, uint64_t{44});  // the record's size after this field
    AppendField(b, kVersionZip64);
    AppendField(b, kVersionZip64);
    AppendField(b, uint32_t{0});  // this disk
    AppendField(b, uint32_t{0});  // the directory's disk
    AppendField(b, count);
    AppendField(b, count);
    AppendField(b, dirSize);
    AppendField(b, dirOffset);
    AppendField(b, kEnd64Locator);
    AppendField(b, uint32_t{0});
    AppendField(b, end64Offset);
    AppendField(b, uint32_t{1});  // disks
  }
  const uint16_t count16 = zip64 ? 0xFFFF : static_cast<uint16_t>(count);
  AppendField(b, kEnd);
  AppendField(b, uint16_t{0});
  AppendField(b, uint16_t{0});
  AppendField(b, count16);
  AppendField(b, count16);
  AppendField(b, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dirSize));
  AppendField(b, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dirOffset));
  AppendField(b, uint16_t{0});  // comment
}

// More than the Deflate stream of a file of `size` bytes in blocks can take: stored blocks add
// 5 bytes per 64 KiB, and each block's sync flush 5 more.
uint64_t streamBound(uint64_t size, uint64_t blockSize) {
  return size + size / 1024 + 5 * (size / std::max<uint64_t>(blockSize, 1)) + 4096;
}

// Refuses names that a zip cannot hold or that two files share, before anything is written.
Status checkNames(const std::vector<CollectedFile>& files, const fs::path& archivePath) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(files.size());
  for (const CollectedFile& f : files) {
    if (f.name.size() > 0xFFFF)
      return Errf("cannot pack {} into {}: its name is longer than the 65535 bytes a zip entry name can have",
                  f.path, PathText(archivePath));
    if (!seen.insert(f.name).second)
      return Errf("cannot pack {} into {}: the name {} is already taken by another file", f.path,
                  PathText(archivePath), Quote(f.name));
  }
  return {};
}

}  // namespace

Status PackageFilesIntoZip(const fs::path& archivePath, const fs::path& baseDir, const SourceSet& sources,
                           const ZipWriteLimits& limits, const UnixModes& modes) {
  VK_ASSIGN_OR_RETURN(OutputFile file, OutputFile::Create(archivePath));
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(baseDir, sources));
  VK_TRY(checkNames(files, archivePath));
  const uint64_t limit = std::min<uint64_t>(limits.zip64From, 0xFFFFFFFF);

  BufferedOutput out(file);
  std::vector<Entry> entries(files.size());
  {
    DeflatePool pool(files, limits);
    Bytes header;
    for (size_t i = 0; i < files.size(); ++i) {
      const CollectedFile& f = files[i];
      Entry& e = entries[i];
      e.offset = out.Offset();
      e.size = f.size;
      const size_t first = pool.FirstPiece(i);
      const size_t end = pool.EndPiece(i);
      if (end - first == 1) {
        VK_ASSIGN_OR_RETURN(const DeflatedPiece* d, pool.Wait(first));
        e.crc = d->crc;
        e.compressed = d->data.size();
        e.zip64Local = e.size >= limit || e.compressed >= limit;
        VK_ASSIGN_OR_RETURN(Bytes * b, out.Room(30 + f.name.size() + 20));
        appendLocalHeader(*b, f, e);
        VK_TRY(out.Append(d->data.data(), d->data.size()));
        pool.Release(first);
        continue;
      }
      // A file in blocks: its sizes are known only once they are written, so the header is
      // written again then, with room for Zip64 sizes whenever the stream might need them.
      e.zip64Local = e.size >= limit || streamBound(e.size, limits.blockSize) >= limit;
      VK_ASSIGN_OR_RETURN(Bytes * b, out.Room(30 + f.name.size() + 20));
      appendLocalHeader(*b, f, e);
      for (size_t p = first; p < end; ++p) {
        VK_ASSIGN_OR_RETURN(const DeflatedPiece* d, pool.Wait(p));
        e.crc = p == first ? d->crc
                           : static_cast<uint32_t>(crc32_combine(e.crc, d->crc, static_cast<z_off_t>(d->plainSize)));
        e.compressed += d->data.size();
        VK_TRY(out.Append(d->data.data(), d->data.size()));
        pool.Release(p);
      }
      header.clear();
      appendLocalHeader(header, f, e);
      VK_TRY(out.Overwrite(header, e.offset));
    }
  }

  const uint64_t dirOffset = out.Offset();
  for (size_t i = 0; i < files.size(); ++i) {
    VK_ASSIGN_OR_RETURN(Bytes * b, out.Room(46 + files[i].name.size() + 28));
    const auto mode = modes.find(files[i].name);
    appendCentralHeader(*b, files[i], entries[i], limit, mode == modes.end() ? 0 : mode->second);
  }
  const uint64_t dirSize = out.Offset() - dirOffset;
  VK_ASSIGN_OR_RETURN(Bytes * b, out.Room(56 + 20 + 22));
  appendEnd(*b, files.size(), dirOffset, dirSize, limit);
  VK_TRY(out.Flush());
  // A file rewritten while it was read would be stored torn.
  VK_TRY(checkUnchanged(files));
  return file.Commit();
}

}  // namespace vk
