/*
 * Produces icon files in two ways: a single ICO from a folder of PNGs, or a whole set from one
 * image. Both make their paths absolute, encode everything in memory and only then write an output
 * file, following a symbolic link to the file behind it. The single ICO is replaced atomically on
 * its own, while the set is staged in full before the first file is put in place. Confirmation
 * lines are printed only once all writes have succeeded.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ico/ico.h"
#include "ico/icon_set.h"
#include "ico/images_directory.h"
#include "util/console.h"
#include "util/path.h"

namespace vk::ico {

namespace fs = std::filesystem;

namespace {

Error notAFolder(const fs::path& folder) {
  return Error("the icon output path is invalid: " + PathText(folder) + " is not a directory");
}

Status prepareOutputFolder(const fs::path& folderIn, const FileAccess& files) {
  const fs::path folder = NativePath(folderIn);
  if (auto kind = files.Lookup(folder, true)) {
    if (*kind == PathKind::Directory) return {};
    return Err(notAFolder(folder));
  }
  // Any failed lookup ends up here, not just a missing folder, so it is the error from MakeDirs
  // that gets reported.
  if (auto made = files.MakeDirs(folder, 0755); !made) {
    return Wrapf("error creating directory " + PathText(folder) + " ", std::move(made).error());
  }
  return {};
}

// Where writing path lands, as creating or truncating it would: a symbolic link is written
// through. Errors read "cannot write <file>: <reason>".
Result<fs::path> writeTarget(const fs::path& path, const FileAccess& files) {
  fs::path target = path;
  // Looked up without following links, so that a link shows up as one. When the lookup fails, as
  // for a file yet to be created, the path is used as it is.
  if (auto kind = files.Lookup(path, false); kind && *kind == PathKind::Link) {
    auto resolved = files.ResolveLinks(path);
    if (!resolved) return Err(SysError("cannot write", PathText(path), resolved.error().SysCode()));
    target = *resolved;
  }
  // Checked before any bytes are written; in writeTogether this stops the run while no output has
  // been put in place yet.
  if (auto kind = files.Lookup(target, true); kind && *kind == PathKind::Directory)
    return Err(SysError("cannot write", PathText(target), EISDIR));
  return target;
}

Error writeError(const fs::path& target, const Error& failure) {
  // A code of 0 means the failure carries no system error, so its own message is kept instead.
  if (failure.SysCode() != 0) return SysError("cannot write", PathText(target), failure.SysCode());
  return Error("cannot write " + PathText(target) + ": " + failure.Message());
}

std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Replaces the file in one step; an existing file keeps its permission bits.
Status replaceFile(const fs::path& pathIn, const Bytes& bytes, const FileAccess& files) {
  const fs::path path = NativePath(pathIn);
  // The link is resolved first because an atomic replace of the link's own path would put a plain
  // file where the link was.
  VK_ASSIGN_OR_RETURN(const fs::path target, writeTarget(path, files));
  if (Status st = files.WriteFileAtomic(target, asText(bytes), std::nullopt); !st) return Err(writeError(target, st.error()));
  return {};
}

std::string sideName(uint32_t side) { return fmt::format("{0}x{0}.png", side); }

// "a, b and c".
std::string listOf(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // With three items, the second gets a comma before it and the third, being the last, gets
    // "and". One item comes out bare and an empty list gives an empty string.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

struct Output {
  fs::path path;
  Bytes bytes;
};

// The folders of path that do not exist yet, outermost first.
std::vector<fs::path> missingFolders(const fs::path& path, const FileAccess& files) {
  std::vector<fs::path> missing;
  // Climbs towards the root, which is its own parent and ends the loop. With only /a present,
  // /a/b/c gives /a/b and then /a/b/c. A lookup that fails for another reason than absence also
  // ends the climb, so only folders known to be missing are listed.
  for (fs::path p = path; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    auto kind = files.Lookup(p, true);
    if (kind || !kind.error().IsNotExist()) break;
    missing.insert(missing.begin(), p);
  }
  return missing;
}

// Stages every output, then puts them all in place. A failure before the first rename removes
// what was staged and the folders this run made.
Status writeTogether(const std::vector<Output>& outputs, const std::vector<fs::path>& folders, const FileAccess& files) {
  // Has to be collected before prepareOutputFolder runs, since afterwards the new folders can't be
  // told from those that were there. Nested folders share missing parents, so duplicates are
  // dropped to list each one once.
  std::vector<fs::path> made;
  for (const fs::path& folder : folders) {
    for (const fs::path& p : missingFolders(folder, files))
      if (std::find(made.begin(), made.end(), p) == made.end()) made.push_back(p);
  }
  std::vector<std::pair<fs::path, std::unique_ptr<StagedFile>>> staged;
  // The lambda catches the early returns of the macros, so that every failure while staging passes
  // through the one cleanup below.
  Status written = [&]() -> Status {
    for (const fs::path& folder : folders) VK_TRY(prepareOutputFolder(folder, files));
    for (const Output& out : outputs) {
      VK_ASSIGN_OR_RETURN(const fs::path target, writeTarget(NativePath(out.path), files));
      auto file = files.StageFile(target, asText(out.bytes), std::nullopt);
      if (!file) return Err(writeError(target, file.error()));
      staged.emplace_back(target, std::move(*file));
    }
    return {};
  }();
  if (!written) {
    // The staged files go first, because a folder that still holds them could not be removed as
    // empty. The folders then go in reverse order, inner before outer. Failures to remove are
    // ignored so that the caller sees the error that started the cleanup.
    staged.clear();
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)files.Remove(*it);
    return written;
  }
  for (auto& [target, file] : staged) {
    if (Status st = file->Commit(); !st) return Err(writeError(target, st.error()));
  }
  return {};
}

}  // namespace

Status GenerateIcon(const std::string& sourceDir, const std::string& outputFile, const FileAccess& files) {
  VK_ASSIGN_OR_RETURN(const std::string output, absolutePath(outputFile, files));
  // Runs before the images are read, so an unusable output folder is reported first. A folder
  // created here stays even if reading the images then fails.
  VK_TRY(prepareOutputFolder(fs::path(output).parent_path(), files));
  VK_ASSIGN_OR_RETURN(WindowsIco ico, CreateIcoFromDirectory(sourceDir, files));
  VK_TRY(replaceFile(output, ico.AsBytes(), files));

  WriteOut(Green("icon has been generated successfully and written to " + output) + "\n");
  return {};
}

std::string MissingSourcesHint(const std::string& sourceDir, const Error& failure, const FileAccess& files) {
  // The hint helps only when something is missing; a damaged image, for example, gets the empty
  // string.
  if (!failure.IsNotExist()) return "";
  auto folder = absolutePath(sourceDir, files);
  std::vector<std::string> names;
  for (uint32_t side : requiredIcoSizes) names.push_back("icon_" + sideName(side));
  // The text says "five" while the names come from requiredIcoSizes, so the two have to change
  // together. If the folder can't be made absolute, it is shown as the caller gave it.
  return fmt::format(
      "vorkantel icon reads the five images {} from the folder {}; to make every icon from one square PNG of at "
      "least {} pixels instead, use --from <image.png>",
      listOf(names), folder ? *folder : sourceDir, kMinSourceSide);
}

Status GenerateIconsFromImage(const std::string& imagePath, const std::string& outputFolder, const FileAccess& files) {
  VK_ASSIGN_OR_RETURN(const std::string folderText, absolutePath(outputFolder, files));
  const fs::path folder = NativePath(folderText);
  const fs::path icons = folder / "icons";
  // A file in the way fails before the image is read.
  for (const fs::path& dir : {folder, icons}) {
    // A folder that does not exist passes this check, as writeTogether creates it later.
    if (auto kind = files.Lookup(dir, true); kind && *kind != PathKind::Directory) return Err(notAFolder(dir));
  }
  VK_ASSIGN_OR_RETURN(const std::string image, absolutePath(imagePath, files));
  VK_ASSIGN_OR_RETURN(const Rgba8Image source, ReadIconSource(image, files));
  VK_ASSIGN_OR_RETURN(const IconSet set, CreateIconSet(source));

  // The ICO and ICNS must stay the first two entries, because the confirmation lines below pick
  // them by index.
  std::vector<Output> outputs = {{folder / "app.ico", set.Ico.AsBytes()}, {folder / "app.icns", set.Icns.AsBytes()}};
  std::vector<std::string> names;
  for (const auto& [side, png] : set.LinuxPngs) {
    outputs.push_back({icons / NativePath(sideName(side)), png});
    names.push_back(sideName(side));
  }
  // The outer folder is listed before icons, so it is checked or created first.
  VK_TRY(writeTogether(outputs, {folder, icons}, files));

  for (const fs::path& file : {outputs[0].path, outputs[1].path})
    WriteOut(Green("icon has been generated successfully and written to " + PathText(file)) + "\n");
  WriteOut(Green("icons have been generated successfully and written to " + PathText(icons) + ": " + listOf(names)) +
           "\n");
  return {};
}

}  // namespace vk::ico
