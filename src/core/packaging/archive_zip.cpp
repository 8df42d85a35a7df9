// "app.zip": written by libzip from streams compressed ahead on every core, with the entry times
// cleared afterwards.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "core/packaging/archive.h"
#include "core/packaging/deflate_pool.h"
#include "os/fs.h"
#include "util/le_bytes.h"
#include "util/path.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// A libzip source that reads one collected file when libzip asks for its data, so only one file
// is open at a time. A failure is kept with the file's name for the caller.
struct FileSource {
  const CollectedFile* file;
  std::optional<Error>* failure;
  File in{};
  uint64_t read = 0;
  zip_error_t error{};

  zip_int64_t fail(Error e, int zipError, int sysError) {
    if (!failure->has_value()) *failure = std::move(e);
    zip_error_set(&error, zipError, sysError);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_OPEN: {
        auto opened = File::Open(file->path, OpenMode::Read);
        if (!opened) return fail(opened.error(), ZIP_ER_OPEN, opened.error().SysCode());
        in = std::move(*opened);
        in.AdviseSequential();
        read = 0;
        return 0;
      }
      case ZIP_SOURCE_READ: {
        auto n = in.ReadSome(data, static_cast<size_t>(len));
        if (!n) return fail(n.error(), ZIP_ER_READ, n.error().SysCode());
        read += *n;
        if (read > file->size || (*n == 0 && read < file->size))
          return fail(changedSizeError(*file), ZIP_ER_INCONS, 0);
        return static_cast<zip_int64_t>(*n);
      }
      case ZIP_SOURCE_CLOSE:
        // libzip keeps every source until the archive is written; only an empty File stays.
        in = File();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = file->size;
        st->mtime = 0;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&error);
        delete this;
        return 0;
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<FileSource*>(self)->handle(data, len, cmd);
  }
};

// A libzip source that hands over one file's Deflate stream from the pool as it is, so libzip
// copies it without compressing again. Asking for it waits until the pool has it.
struct PooledSource {
  DeflatePool* pool;
  size_t index;
  const CollectedFile* file;
  std::optional<Error>* failure;
  const DeflatedFile* deflated = nullptr;
  uint64_t compressedSize = 0;
  uint32_t crc = 0;
  size_t pos = 0;
  zip_error_t error{};

  zip_int64_t fail(Error e) {
    if (!failure->has_value()) *failure = std::move(e);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }

  bool fetch() {
    if (deflated != nullptr) return true;
    auto got = pool->Wait(index);
    if (!got) {
      fail(got.error());
      return false;
    }
    deflated = *got;
    compressedSize = deflated->data.size();
    crc = deflated->crc;
    return true;
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_OPEN:
        if (!fetch()) return -1;
        pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (deflated == nullptr) return fail(Error("read " + file->path + ": not open"));
        size_t n = std::min(static_cast<size_t>(len), deflated->data.size() - pos);
        std::memcpy(data, deflated->data.data() + pos, n);
        pos += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        // Written: its memory goes back to the pool for the files after it.
        pool->Release(index);
        deflated = nullptr;
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (st == nullptr) return -1;
        if (compressedSize == 0 && !fetch()) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        st->size = file->size;
        st->comp_size = compressedSize;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = crc;
        st->mtime = 0;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        pool->Release(index);
        zip_error_fini(&error);
        delete this;
        return 0;
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<PooledSource*>(self)->handle(data, len, cmd);
  }
};

std::string zipErrorText(zip_t* za) { return zip_strerror(za); }

}  // namespace

// libzip always records a modification time (a DOS date of zero cannot be set through it), so the
// fields are cleared in the finished file.
Status clearZipEntryTimes(const File& zip) {
  auto unexpected = [&] { return Errf("clearing entry times in {}: unexpected zip layout", zip.Shown()); };
  VK_ASSIGN_OR_RETURN(FileInfo info, zip.Info());
  const uint64_t size = info.Size;
  if (size < 22) return unexpected();
  unsigned char end[22];
  VK_TRY(zip.ReadAt(end, sizeof end, size - 22));
  if (LoadLE32(end) != 0x06054b50 || LoadLE16(end + 20) != 0) return unexpected();
  uint64_t count = LoadLE16(end + 10);
  uint64_t dirSize = LoadLE32(end + 12);
  uint64_t dirOffset = LoadLE32(end + 16);
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
    unsigned char locator[20];
    unsigned char end64[56];
    if (size < 22 + 20) return unexpected();
    VK_TRY(zip.ReadAt(locator, sizeof locator, size - 22 - 20));
    if (LoadLE32(locator) != 0x07064b50 || LoadLE64(locator + 8) + sizeof end64 > size) return unexpected();
    VK_TRY(zip.ReadAt(end64, sizeof end64, LoadLE64(locator + 8)));
    if (LoadLE32(end64) != 0x06064b50) return unexpected();
    count = LoadLE64(end64 + 32);
    dirSize = LoadLE64(end64 + 40);
    dirOffset = LoadLE64(end64 + 48);
  }
  if (dirOffset > size || dirSize > size - dirOffset) return unexpected();

  std::vector<unsigned char> dir(dirSize);
  VK_TRY(zip.ReadAt(dir.data(), dir.size(), dirOffset));
  const unsigned char zero[4] = {0, 0, 0, 0};
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (dir.size() - p < 46 || LoadLE32(&dir[p]) != 0x02014b50) return unexpected();
    unsigned char* rec = &dir[p];
    size_t nameLen = LoadLE16(rec + 28), extraLen = LoadLE16(rec + 30), commentLen = LoadLE16(rec + 32);
    if (dir.size() - p - 46 < nameLen + extraLen + commentLen) return unexpected();
    uint64_t local = LoadLE32(rec + 42);
    if (local == 0xFFFFFFFF) {
      // The real offset is in the Zip64 extra field, after the sizes that overflowed.
      const unsigned char* ex = rec + 46 + nameLen;
      std::optional<uint64_t> found;
      for (size_t q = 0; q + 4 <= extraLen;) {
        size_t len = LoadLE16(ex + q + 2);
        if (q + 4 + len > extraLen) return unexpected();
        if (LoadLE16(ex + q) == 0x0001) {
          size_t at = q + 4 + (LoadLE32(rec + 24) == 0xFFFFFFFF ? 8 : 0) + (LoadLE32(rec + 20) == 0xFFFFFFFF ? 8 : 0);
          if (at + 8 > q + 4 + len) return unexpected();
          found = LoadLE64(ex + at);
        }
        q += 4 + len;
      }
      if (!found) return unexpected();
      local = *found;
    }
    std::memset(rec + 12, 0, 4);
    unsigned char header[30];
    if (local > size || size - local < sizeof header) return unexpected();
    VK_TRY(zip.ReadAt(header, sizeof header, local));
    if (LoadLE32(header) != 0x04034b50) return unexpected();
    VK_TRY(zip.WriteAt(zero, sizeof zero, local + 10));
    p += 46 + nameLen + extraLen + commentLen;
  }
  if (p != dir.size()) return unexpected();
  return zip.WriteAt(dir.data(), dir.size(), dirOffset);
}

Status PackageFilesIntoZip(const fs::path& archivePath, const fs::path& baseDir, const SourceSet& sources,
                           const ZipLimits& limits) {
  VK_ASSIGN_OR_RETURN(OutputFile out, OutputFile::Create(archivePath));
  VK_ASSIGN_OR_RETURN(std::vector<CollectedFile> files, collectFiles(baseDir, sources));
  if (files.empty()) {
    // libzip deletes an archive without entries instead of writing it; an empty zip is only its
    // end-of-central-directory record.
    const unsigned char empty[22] = {0x50, 0x4b, 0x05, 0x06};
    VK_TRY(out.WriteAt(empty, sizeof empty, 0));
    return out.Commit();
  }

  int openError = 0;
  // libzip writes its own temporary file beside ours and renames it over ours on success.
  zip_t* za = zip_open(PathText(out.TempPath()).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
  if (za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, openError);
    Error e(fmt::format("open {}: {}", PathText(archivePath), zip_error_strerror(&ze)));
    zip_error_fini(&ze);
    return Err(e);
  }

  std::optional<Error> failure;
  // Declared after the archive's handle is made and before any source: every source is freed
  // (zip_close or zip_discard) while the pool is still there.
  DeflatePool pool(files, limits);
  for (size_t i = 0; i < files.size(); ++i) {
    const CollectedFile& f = files[i];
    zip_source_t* src = nullptr;
    if (pool.Takes(i)) {
      auto* pooled = new PooledSource{&pool, i, &f, &failure};
      src = zip_source_function(za, &PooledSource::callback, pooled);
      if (src == nullptr) delete pooled;
    } else {
      // Too large to hold whole: libzip compresses it as it reads it.
      auto* fileSource = new FileSource{&f, &failure};
      src = zip_source_function(za, &FileSource::callback, fileSource);
      if (src == nullptr) delete fileSource;
    }
    if (src == nullptr) {
      Error e(fmt::format("adding {} to {}: {}", f.path, PathText(archivePath), zipErrorText(za)));
      zip_discard(za);
      return Err(e);
    }
    zip_int64_t idx = zip_file_add(za, f.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      bool twice = zip_error_code_zip(zip_get_error(za)) == ZIP_ER_EXISTS;
      Error e = twice ? Error(fmt::format("cannot pack {} into {}: the name {} is already taken by another file",
                                          f.path, PathText(archivePath), Quote(f.name)))
                      : Error(fmt::format("adding {} to {}: {}", f.path, PathText(archivePath),
                                          zipErrorText(za)));
      zip_source_free(src);
      zip_discard(za);
      return Err(e);
    }
    auto index = static_cast<zip_uint64_t>(idx);
    // libzip's own default for Deflate is level 9; 6 is zlib's balance of size and speed.
    if (zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_DOS, 0) != 0) {
      Error e(fmt::format("adding {} to {}: {}", f.path, PathText(archivePath), zipErrorText(za)));
      zip_discard(za);
      return Err(e);
    }
  }

  if (zip_close(za) != 0) {
    Error e = failure ? *failure : Error(fmt::format("write {}: {}", PathText(archivePath), zipErrorText(za)));
    zip_discard(za);
    return Err(e);
  }
  VK_TRY(out.Reopen());
  VK_TRY(clearZipEntryTimes(out.file()));
  return out.Commit();
}

}  // namespace vk
