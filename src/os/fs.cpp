// The parts of the file-system unit that every platform shares: the tree walker and what is built
// on it (removal and copy of trees), whole-file writes and the output file.
#include "os/fs.h"
#include "os/placement.h"
#include "os/run_temp.h"

#include <map>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "util/text.h"

namespace vk {

namespace {

constexpr char kSep = fs::path::preferred_separator;

// Visits the entries below dir; false when a visitor asked to stop.
Result<bool> walkDir(const fs::path& dir, const std::string& rel, const WalkVisitor& visit) {
  VK_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(dir));
  for (const DirEntry& e : entries) {
    const fs::path path = dir / e.Name;
    const std::string childRel = rel.empty() ? e.Name : rel + kSep + e.Name;
    VK_ASSIGN_OR_RETURN(WalkStep step, visit(WalkEntry{path, childRel, e.Kind}));
    if (step == WalkStep::Stop) return false;
    if (step == WalkStep::Continue && e.Kind == FileKind::Directory) {
      VK_ASSIGN_OR_RETURN(bool goOn, walkDir(path, childRel, visit));
      if (!goOn) return false;
    }
  }
  return true;
}

// Nothing at path (links not followed) is success too.
Status removeIfThere(const fs::path& path) {
  Status st = RemoveFile(path);
  if (!st && st.error().IsNotExist()) return {};
  return st;
}

Status copyTree(const fs::path& srcIn, const fs::path& dstIn, bool requireDir) {
  const fs::path src = CleanPath(srcIn);
  const fs::path dst = CleanPath(dstIn);
  // A copy into its own source (through a link, or a folder above the output) would copy what it
  // wrote again and again until the disk is full: refused before anything is made.
  if (IsSameOrInside(dst, src))
    return Errf("source {} contains the destination {}", Quote(PathText(src)),
                Quote(PathText(dst)));
  NotePlaced(dst);
  VK_TRY(MakeOwnDir(dst, 0755));
  if (requireDir) {
    VK_ASSIGN_OR_RETURN(FileInfo info, Stat(src));
    if (!info.IsDir()) return Errf("source is not a directory: {}", PathText(src));
  }
  // A root that is a link to a folder is copied as that folder; any other link root copies nothing.
  VK_ASSIGN_OR_RETURN(FileInfo root, Lstat(src));
  const RootLink rootLink =
      root.Kind == FileKind::Symlink && IsDirectory(src) ? RootLink::Follow : RootLink::DontFollow;

  // Folders the owner could not write into get their exact bits only after their contents are in
  // place, so that a read-only source folder can still be copied.
  std::vector<std::pair<fs::path, unsigned>> deferredModes;

  Status result = WalkTree(src, [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Rel.empty()) return WalkStep::Continue;
    const fs::path target = dst / e.Rel;

    if (e.Kind == FileKind::Symlink) {
      VK_ASSIGN_OR_RETURN(const std::string linkText, ReadLink(e.Path));
      NotePlaced(target);
      if (Lstat(target)) (void)RemoveFile(target);
      VK_TRY(Symlink(linkText, target));
      return WalkStep::Continue;
    }

    if (e.Kind == FileKind::Directory) {
      VK_ASSIGN_OR_RETURN(FileInfo info, Lstat(e.Path));
      const unsigned perm = info.Mode & 0777;
      const bool ownerCanFill = (perm & 0300) == 0300;
      // A link there would take the folder's contents out of dst.
      if (auto there = Lstat(target); there && there->Kind == FileKind::Symlink) VK_TRY(removeIfThere(target));
      const bool existed = IsDirectory(target);
      NotePlaced(target);
      VK_TRY(MakeDirs(target, ownerCanFill ? perm : (perm | 0700)));
      if (!ownerCanFill && !existed) deferredModes.emplace_back(target, perm);
      return WalkStep::Continue;
    }

    // Refused before anything at the destination is replaced.
    if (e.Kind == FileKind::Other) return Err(PathError("open", PathText(e.Path), "not a regular file"));
    if (IsDirectory(target))
      return Errf("cannot copy file {}: destination {} is a directory", EscapeControls(PathText(e.Path)),
                  EscapeControls(PathText(target)));
    // Whatever is there goes first, so that a link at the destination is replaced, not written through.
    if (Lstat(target)) VK_TRY(removeIfThere(target));
    // CopyFile gives the copy the source's permission bits.
    VK_TRY(CopyFile(e.Path, target));
    return WalkStep::Continue;
  }, rootLink);

  // Deepest first, so that restoring a parent's bits cannot block a child.
  for (auto it = deferredModes.rbegin(); it != deferredModes.rend(); ++it) {
    auto info = Stat(it->first);
    if (!info) continue;
    const unsigned mode = (info->Mode & 0077) | (it->second & 0700);
    if (Status st = SetMode(it->first, mode); !st && result) result = st;
  }
  return result;
}

}  // namespace

// ----- Looking paths up

bool PathExists(const fs::path& path) { return Stat(path).has_value(); }

bool IsDirectory(const fs::path& path) {
  auto info = Stat(path);
  return info && info->IsDir();
}

bool IsSameOrInside(const fs::path& path, const fs::path& folder) {
  auto outer = Stat(folder);
  if (!outer) return false;
  for (fs::path p = CleanPath(AbsolutePath(path));; p = p.parent_path()) {
    if (auto info = Stat(p); info && info->Device == outer->Device && info->Inode == outer->Inode) return true;
    if (p == p.parent_path()) return false;
  }
}

fs::path AbsolutePath(const fs::path& path) {
  if (path.is_absolute()) return path;
  auto cwd = WorkingDir();
  if (!cwd) return {};
  if (path.empty()) return *cwd;
  return CleanPath(*cwd / path);
}

// ----- The tree walker

Status WalkTree(const fs::path& root, const WalkVisitor& visit, RootLink rootLink) {
  VK_ASSIGN_OR_RETURN(FileInfo info, rootLink == RootLink::Follow ? Stat(root) : Lstat(root));
  static const std::string kRootRel;
  VK_ASSIGN_OR_RETURN(WalkStep step, visit(WalkEntry{root, kRootRel, info.Kind}));
  if (step != WalkStep::Continue || !info.IsDir()) return {};
  VK_TRY(walkDir(root, kRootRel, visit));
  return {};
}

// ----- Whole files

Status WriteFile(const fs::path& path, std::string_view data, unsigned mode) {
  VK_ASSIGN_OR_RETURN(File out, File::Open(path, OpenMode::CreateOrTruncate, mode));
  Status st = out.WriteAt(data.data(), data.size(), 0);
  Status closed = out.Close();
  VK_TRY(st);
  return closed;
}

Status ReplaceText(const fs::path& filePath, const std::string& oldText, const std::string& newText) {
  VK_ASSIGN_OR_RETURN(std::string content, ReadFile(filePath));
  return WriteFile(filePath, ReplaceAll(content, oldText, newText));
}

Result<OutputFile> OutputFile::Create(const fs::path& finalPath) {
  VK_ASSIGN_OR_RETURN(PendingFile pending, PendingFile::Create(finalPath));
  VK_ASSIGN_OR_RETURN(File file, File::Open(pending.TempPath(), OpenMode::ReadWrite, 0666, finalPath));
  return OutputFile(std::move(pending), std::move(file));
}

Status OutputFile::Reopen() {
  (void)file_.Close();
  VK_ASSIGN_OR_RETURN(file_, File::Open(TempPath(), OpenMode::ReadWrite, 0666, FinalPath()));
  return {};
}

Status OutputFile::Commit() {
  VK_TRY(file_.Close());
  return pending_.Commit();
}

// ----- Changing the tree

Status RenameFileOrDirectory(const fs::path& oldPath, const fs::path& newPath) {
  if (!PathExists(oldPath)) return {};
  return Rename(oldPath, newPath);
}

Status RemoveDirectory(const fs::path& dirPath) {
  if (!PathExists(dirPath)) return {};
  // A folder with a file system mounted on it (a RAM disk on the output) cannot be removed: it is
  // emptied in place, and so are the folders that lead to it. Judged by the devices, before
  // anything is deleted.
  std::vector<fs::path> folders, others;
  std::set<fs::path> kept;
  // The devices of the folders seen so far that are no link (their status is the same either way):
  // a folder's parent was seen before it, but the root's.
  std::map<fs::path, uint64_t> devices;
  const fs::path root = CleanPath(dirPath);
  VK_TRY(WalkTree(root, [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind != FileKind::Directory) {
      others.push_back(e.Path);
      return WalkStep::Continue;
    }
    folders.push_back(e.Path);
    auto self = Lstat(e.Path);
    if (!self) return WalkStep::Continue;
    if (self->Kind == FileKind::Directory) devices.emplace(e.Path, self->Device);
    std::optional<uint64_t> parentDevice;
    if (auto seen = devices.find(e.Path.parent_path()); seen != devices.end()) {
      parentDevice = seen->second;
    } else if (auto parent = Stat(e.Path.parent_path())) {
      parentDevice = parent->Device;
    }
    if (parentDevice && self->Device != *parentDevice) {
      for (fs::path p = e.Path;; p = p.parent_path()) {
        kept.insert(p);
        if (p == root || p == p.parent_path()) break;
      }
    }
    return WalkStep::Continue;
  }, RootLink::DontFollow));
  for (const fs::path& path : others) VK_TRY(removeIfThere(path));
  // The walk lists a folder before its contents, so the reverse order is deepest first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!kept.contains(*it)) VK_TRY(removeIfThere(*it));
  }
  return {};
}

Status MakeOwnDir(const fs::path& path, unsigned mode) {
  if (auto there = Lstat(path); there && there->Kind == FileKind::Symlink) VK_TRY(removeIfThere(path));
  return MakeDirs(path, mode);
}

Status CopyDirectoryContents(const fs::path& src, const fs::path& dst) { return copyTree(src, dst, true); }

Status CopyDirectory(const fs::path& src, const fs::path& dst) { return copyTree(src, dst, false); }

Result<fs::path> MakeTempDir(std::string_view prefix) {
  VK_ASSIGN_OR_RETURN(fs::path base, RunTempDir());
  return MakeUniqueDir(base, prefix);
}

Result<fs::path> MakeUniqueDir(const fs::path& base, std::string_view prefix) {
  std::error_code ec;
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  for (int attempt = 0;; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 12; ++i) name += kLetters[pick(random)];
    const fs::path dir = base / name;
    // create_directory reports an existing folder as false, so a name taken meanwhile is never shared.
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) {
        Error e = SysError("chmod", PathText(dir), ec);
        fs::remove(dir, ec);
        return Err(e);
      }
      return dir;
    }
    if (ec || attempt == 16) return Err(SysError("mkdir", PathText(dir), ec ? ec : std::make_error_code(std::errc::file_exists)));
  }
}

// ----- For the layers that may not include this unit

namespace {

class HostFiles final : public FileAccess {
 public:
  Result<fs::path> Absolute(const fs::path& path) const override {
    VK_ASSIGN_OR_RETURN(fs::path cwd, WorkingDir());
    return CleanPath(path.is_absolute() ? path : cwd / path);
  }
  Result<PathKind> Lookup(const fs::path& path, bool followLinks) const override {
    VK_ASSIGN_OR_RETURN(FileInfo info, followLinks ? Stat(path) : Lstat(path));
    if (info.IsDir()) return PathKind::Directory;
    return info.Kind == FileKind::Symlink ? PathKind::Link : PathKind::Other;
  }
  Result<fs::path> ResolveLinks(const fs::path& path) const override { return vk::ResolveLinks(path); }
  Result<std::string> ReadFile(const fs::path& path) const override { return vk::ReadFile(path); }
  Status MakeDirs(const fs::path& dir, unsigned mode) const override { return vk::MakeDirs(dir, mode); }
  Status WriteFileAtomic(const fs::path& path, std::string_view data, std::optional<unsigned> mode) const override {
    return vk::WriteFileAtomic(path, data, mode);
  }
  Result<std::unique_ptr<StagedFile>> StageFile(const fs::path& path, std::string_view data,
                                                std::optional<unsigned> mode) const override {
    VK_ASSIGN_OR_RETURN(PendingFile pending, WritePendingFile(path, data, mode));
    return std::unique_ptr<StagedFile>(std::make_unique<Staged>(std::move(pending)));
  }
  Status Remove(const fs::path& path) const override { return RemoveFile(path); }

 private:
  class Staged final : public StagedFile {
   public:
    explicit Staged(PendingFile pending) : pending_(std::move(pending)) {}
    Status Commit() override { return pending_.Commit(); }

   private:
    PendingFile pending_;
  };
};

}  // namespace

const FileAccess& HostFileAccess() {
  static const HostFiles access;
  return access;
}

}  // namespace vk
