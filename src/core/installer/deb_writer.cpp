// The .deb writer through libarchive: built only where the library is found (see src/CMakeLists.txt).
#include <archive.h>
#include <archive_entry.h>

#include <openssl/evp.h>

#include <memory>

#include "core/installer/deb_package.h"
#include "util/openssl.h"
#include "util/text.h"

namespace vk {

namespace {

// Frees either handle on every return path. Freeing a writer also closes it, but the result of
// that close is lost, so the success paths call archive_write_close themselves.
struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveFree>;
using ArchiveEntry = std::unique_ptr<archive_entry, ArchiveFree>;

Error archiveError(archive* a, std::string_view what) {
  // libarchive gives null when it has recorded no message, hence the fallback text.
  const char* reason = archive_error_string(a);
  return Error(fmt::format("{}: {}", what, reason ? reason : "archive error"));
}

// The fields every member shares: root's, at the one time.
ArchiveEntry newEntry(const std::string& name, unsigned type, unsigned mode, int64_t epoch) {
  // Owner, group and time are fixed instead of being read from the source files, so the same input
  // gives the same bytes whoever builds it.
  ArchiveEntry e(archive_entry_new());
  archive_entry_set_pathname(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), type);
  archive_entry_set_perm(e.get(), static_cast<mode_t>(mode));
  archive_entry_set_uid(e.get(), 0);
  archive_entry_set_gid(e.get(), 0);
  archive_entry_set_uname(e.get(), "root");
  archive_entry_set_gname(e.get(), "root");
  archive_entry_set_mtime(e.get(), epoch, 0);
  return e;
}

// Returns a writer that is ready for its first header. If a step fails, the message is built
// before the writer is freed, because the reason text belongs to it.
Result<ArchiveWriter> openTarXz(const fs::path& file) {
  ArchiveWriter a(archive_write_new());
  // GNU tar, as dpkg-deb writes it; xz in one thread, so the bytes do not depend on the machine.
  if (archive_write_set_format_gnutar(a.get()) != ARCHIVE_OK || archive_write_add_filter_xz(a.get()) != ARCHIVE_OK ||
      archive_write_set_filter_option(a.get(), "xz", "threads", "1") != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), PathText(file).c_str()) != ARCHIVE_OK)
    return Err(archiveError(a.get(), "create " + PathText(file)));
  return a;
}

Status writeData(archive* a, const void* data, size_t size, std::string_view what) {
  if (size == 0) return {};
  // A count below size is a failure too. libarchive takes no more bytes than the header announced,
  // so a source file that has grown since it was measured stops the package instead of being cut
  // short.
  if (archive_write_data(a, data, size) != static_cast<la_ssize_t>(size)) return Err(archiveError(a, what));
  return {};
}

Status writeHeader(archive* a, archive_entry* e, const std::string& name) {
  // Even a warning from libarchive counts as failure here, since it can mean that a field was not
  // stored as given.
  if (archive_write_header(a, e) != ARCHIVE_OK) return Err(archiveError(a, "write " + name));
  return {};
}

Status writeMember(archive* a, const std::string& name, std::string_view content, int64_t epoch, unsigned mode = 0644) {
  ArchiveEntry e = newEntry(name, AE_IFREG, mode, epoch);
  // The size must be set before the header is written, because tar and ar both store it ahead of
  // the data.
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(content.size()));
  VK_TRY(writeHeader(a, e.get(), name));
  return writeData(a, content.data(), content.size(), "write " + name);
}

// Streams the rest of the file into the archive as member `name`, and through md when given.
Status streamInto(archive* a, File& in, const std::string& name, EVP_MD_CTX* md) {
  // Works in pieces of 65536 bytes, so memory use does not grow with the file.
  std::vector<char> buf(1 << 16);
  for (;;) {
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(buf.data(), buf.size()));
    if (n == 0) return {};
    // The digest takes the same buffer that goes into the archive, so the sum describes the packed
    // bytes even if the file changes on disk.
    if (md != nullptr) EVP_DigestUpdate(md, buf.data(), n);
    VK_TRY(writeData(a, buf.data(), n, "write " + name));
  }
}

// Streams one file into the archive and through MD5; the digest in lower-case hex.
Result<std::string> copyFileInto(archive* a, const fs::path& source, const std::string& name) {
  // The member's header must already be written; this adds only its data.
  VK_ASSIGN_OR_RETURN(File in, File::Open(source, OpenMode::Read));
  MdCtx md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) return Err(OpenSslError("md5"));
  VK_TRY(streamInto(a, in, name, md.get()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1) return Err(OpenSslError("md5"));
  // MD5 gives 16 bytes, so the result has 32 hex digits.
  return HexLower(digest, len);
}

// The counterpart of copyFileInto for content held in memory, with the digest in the same form.
std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  return HexLower(digest, len);
}

// data.tar.xz; returns the md5sums text.
Result<std::string> writeDataTar(const LinuxLayout& layout, int64_t epoch, const fs::path& file) {
  VK_ASSIGN_OR_RETURN(ArchiveWriter a, openTarXz(file));
  std::string md5sums;
  // The layout's entries lie below the root, so the root folder gets its own entry first.
  ArchiveEntry root = newEntry("./", AE_IFDIR, 0755, epoch);
  VK_TRY(writeHeader(a.get(), root.get(), "./"));
  for (const LayoutEntry& entry : layout.Entries) {
    // A folder "usr/share" becomes "./usr/share/" and a file "usr/bin/app" becomes
    // "./usr/bin/app".
    const std::string name = "./" + entry.Path + (entry.Kind == FileKind::Directory ? "/" : "");
    switch (entry.Kind) {
      case FileKind::Directory: {
        ArchiveEntry e = newEntry(name, AE_IFDIR, entry.Mode, epoch);
        VK_TRY(writeHeader(a.get(), e.get(), name));
        break;
      }
      case FileKind::Symlink: {
        // Permissions of a symbolic link have no effect on Linux; 0777 is the customary value.
        ArchiveEntry e = newEntry(name, AE_IFLNK, 0777, epoch);
        archive_entry_set_symlink(e.get(), entry.LinkTarget.c_str());
        VK_TRY(writeHeader(a.get(), e.get(), name));
        break;
      }
      case FileKind::Regular: {
        ArchiveEntry e = newEntry(name, AE_IFREG, entry.Mode, epoch);
        // Size has to equal the number of bytes that follow, whether they come from Source or from
        // Content.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(entry.Size));
        VK_TRY(writeHeader(a.get(), e.get(), name));
        std::string digest;
        // An empty Source marks a generated file whose bytes are in Content.
        if (entry.Source.empty()) {
          VK_TRY(writeData(a.get(), entry.Content.data(), entry.Content.size(), "write " + name));
          digest = md5Hex(entry.Content);
        } else {
          VK_ASSIGN_OR_RETURN(digest, copyFileInto(a.get(), entry.Source, name));
        }
        // The form md5sum reads: digest, two spaces, then the path without "./". Folders and links
        // get no line.
        md5sums += digest + "  " + entry.Path + "\n";
        break;
      }
      case FileKind::Other: return Errf("{}: not a file, folder or link", entry.Path);
    }
  }
  // Closing writes the end of the tar and the last xz block, so a full disk may show up only here.
  // The file must not be read before this succeeds.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return Err(archiveError(a.get(), "write " + PathText(file)));
  return md5sums;
}

// Needs the finished md5sums text, so it can run only after writeDataTar.
Status writeControlTar(const std::string& control, const std::string& md5sums, int64_t epoch, const fs::path& file) {
  VK_ASSIGN_OR_RETURN(ArchiveWriter a, openTarXz(file));
  ArchiveEntry root = newEntry("./", AE_IFDIR, 0755, epoch);
  VK_TRY(writeHeader(a.get(), root.get(), "./"));
  VK_TRY(writeMember(a.get(), "./control", control, epoch));
  VK_TRY(writeMember(a.get(), "./md5sums", md5sums, epoch));
  if (archive_write_close(a.get()) != ARCHIVE_OK) return Err(archiveError(a.get(), "write " + PathText(file)));
  return {};
}

Status copyMember(archive* ar, const fs::path& file, const std::string& name, int64_t epoch) {
  // The ar header carries the length, so the finished file is measured before its bytes are
  // streamed.
  VK_ASSIGN_OR_RETURN(FileInfo info, Stat(file));
  ArchiveEntry e = newEntry(name, AE_IFREG, 0644, epoch);
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(info.Size));
  VK_TRY(writeHeader(ar, e.get(), name));
  VK_ASSIGN_OR_RETURN(File in, File::Open(file, OpenMode::Read));
  return streamInto(ar, in, name, nullptr);
}

}  // namespace

bool CanWriteDeb() { return true; }

Status WriteDebPackage(const LinuxLayout& layout, const std::string& control, int64_t epoch, const fs::path& workDir,
                       const fs::path& outPath) {
  const fs::path data = workDir / "data.tar.xz";
  const fs::path controlTar = workDir / "control.tar.xz";
  // The data archive is made first although it goes last into the package, because the control
  // archive contains its checksums.
  VK_ASSIGN_OR_RETURN(std::string md5sums, writeDataTar(layout, epoch, data));
  VK_TRY(writeControlTar(control, md5sums, epoch, controlTar));

  // The package grows under a temporary name; returning early leaves outPath without a partial
  // file.
  VK_ASSIGN_OR_RETURN(PendingFile out, PendingFile::Create(outPath));
  ArchiveWriter ar(archive_write_new());
  // The BSD form writes names of up to 16 characters as they are, which is dpkg's own form.
  if (archive_write_set_format_ar_bsd(ar.get()) != ARCHIVE_OK ||
      archive_write_open_filename(ar.get(), PathText(out.TempPath()).c_str()) != ARCHIVE_OK)
    return Err(archiveError(ar.get(), "create " + PathText(outPath)));
  // dpkg expects this order: the format version, then control, then data. The longest name,
  // control.tar.xz, has 14 characters and so fits the plain form.
  VK_TRY(writeMember(ar.get(), "debian-binary", "2.0\n", epoch));
  VK_TRY(copyMember(ar.get(), controlTar, "control.tar.xz", epoch));
  VK_TRY(copyMember(ar.get(), data, "data.tar.xz", epoch));
  // Close before Commit, so that a failed last write is reported and the file is not moved into
  // place.
  if (archive_write_close(ar.get()) != ARCHIVE_OK) return Err(archiveError(ar.get(), "write " + PathText(outPath)));
  return out.Commit();
}

}  // namespace vk
