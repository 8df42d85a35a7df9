#include <re2/re2.h>

#include <ctime>
#include <memory>

#include "core/branding/branding.h"
#include "core/branding/locales.h"
#include "os/fs.h"
#include "project/app_paths.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr std::string_view kBundleIdPlaceholder = "${APP_BUNDLE_ID}";

// The suffix begins with a blank: for an app named Demo, " Helper (GPU)" turns "Chromium Helper
// (GPU)" into "Demo Helper (GPU)".
struct Helper {
  std::string suffix;         // appended to "Chromium" in the runtime, to the name once branded
  std::string plistTemplate;  // in the SDK's assets folder
};

const std::vector<Helper>& helpers() {
  static const std::vector<Helper> list = {
      {" Helper", "app-helper-Info.plist"},
      {" Helper (Plugin)", "app-helper (Plugin)-Info.plist"},
      {" Helper (GPU)", "app-helper (GPU)-Info.plist"},
      {" Helper (Renderer)", "app-helper (Renderer)-Info.plist"},
      {" Helper (Alerts)", "app-helper (Alerts)-Info.plist"},
  };
  return list;
}

// Every placeholder of every file, in one pass over each file: a value is XML-escaped once and
// never read for placeholders again. An empty bundle ID stops the filling before the first file.
Status fillPropertyLists(const std::vector<fs::path>& files, const BrandingSettings& s) {
  if (s.BundleID.empty()) return Err("the 'app.bundle.macOS.bundleID' in vorkantel.conf.json cannot be empty");
  const std::vector<std::pair<std::string_view, std::string>> placeholders = {
      {"${APP_NAME}", xmlEscapePlistString(s.Name)},
      {"${APP_VERSION_MAJOR}", xmlEscapePlistString(s.Version.Major)},
      {"${APP_VERSION_MINOR}", xmlEscapePlistString(s.Version.Minor)},
      {"${APP_VERSION_PATCH}", xmlEscapePlistString(s.Version.Patch)},
      {"${APP_AUTHOR}", xmlEscapePlistString(s.Author)},
      {kBundleIdPlaceholder, xmlEscapePlistString(s.BundleID)},
      // Whole elements, escaped inside already.
      {"${APP_URL_SCHEME_ENTRIES}", formatURLSchemePlistEntries(macOSCustomURLSchemes(s.Schemes))},
  };
  for (const fs::path& file : files) {
    auto text = ReadFile(file);
    if (!text) return Err(text.error());
    VK_TRY(WriteFileAtomic(file, ReplacePlaceholders(*text, placeholders), 0644));
  }
  return {};
}

int currentLocalYear() {
  // Branding runs on one thread at a time, and nothing else in the tool reads the local time.
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // tm_year counts from 1900, so 100 means 2000; 1970 stands in when the time cannot be converted.
  return local ? local->tm_year + 1900 : 1970;
}

}  // namespace

const std::vector<std::string>& macOSHelperSuffixes() {
  // Built once from helpers() on first use, so both lists have the same order and the returned
  // reference stays valid.
  static const std::vector<std::string> suffixes = [] {
    std::vector<std::string> out;
    for (const Helper& h : helpers()) out.push_back(h.suffix);
    return out;
  }();
  return suffixes;
}

std::string macOSCopyrightText(const BrandingSettings& settings, int year) {
  return fmt::format("Copyright {} {}. {}", year, settings.Author, settings.Copyright);
}

Status brandChromiumBinaryMac(const fs::path& binDir, const BrandingInputs& in) {
  const std::string& name = in.Settings.Name;
  const fs::path bundle = binDir / (name + ".app");
  const fs::path contents = bundle / "Contents";
  const fs::path resources = contents / "Resources";

  VK_TRY(RemoveDirectory(bundle));
  VK_TRY(CopyDirectory(in.Runtime / "Chromium.app", bundle));
  // The packaging steps write the application's own files of these names afterwards.
  for (const char* stale : {"app.zip", "app.bin", "app.bin.index", "vorkantel.app.id"}) (void)RemoveFile(resources / stale);

  VK_TRY(RenameFileOrDirectory(contents / "MacOS" / "Chromium", contents / "MacOS" / name));
  VK_ASSIGN_OR_RETURN(fs::path helpersDir, GetAppHelpersPath(bundle));
  // A helper missing from the runtime is skipped here; its property list below still creates it.
  for (const Helper& h : helpers()) {
    const fs::path macOSDir = helpersDir / ("Chromium" + h.suffix + ".app") / "Contents" / "MacOS";
    VK_TRY(RenameFileOrDirectory(macOSDir / ("Chromium" + h.suffix), macOSDir / (name + h.suffix)));
  }
  for (const Helper& h : helpers()) {
    VK_TRY(RenameFileOrDirectory(helpersDir / ("Chromium" + h.suffix + ".app"), helpersDir / (name + h.suffix + ".app")));
  }

  std::vector<fs::path> plists = {contents / "Info.plist"};
  VK_TRY(CopyFile(in.Assets / "app-Info.plist", plists.back()));
  for (const Helper& h : helpers()) {
    plists.push_back(helpersDir / (name + h.suffix + ".app") / "Contents" / "Info.plist");
    VK_TRY(CopyFile(in.Assets / h.plistTemplate, plists.back()));
  }
  VK_TRY(fillPropertyLists(plists, in.Settings));

  if (in.Icon) {
    VK_TRY(CopyFile(*in.Icon, resources / "app.icns"));
    for (const Helper& h : helpers()) {
      VK_TRY(CopyFile(*in.Icon, helpersDir / (name + h.suffix + ".app") / "Contents" / "Resources" / "app.icns"));
    }
  }

  auto frameworkResources = GetAppBundleFrameworkResourcesPath(bundle);
  if (!frameworkResources)
    return Wrapf("failed to get app bundle framework resources path", std::move(frameworkResources).error());
  if (PathExists(*frameworkResources)) VK_TRY(stripLocalesMac(*frameworkResources, in.Settings.Locales));

  if (PathExists(resources)) VK_TRY(patchInfoPlistStringsMac(resources, in.Settings));
  return {};
}

Status patchInfoPlistStringsMac(const fs::path& resourcesDir, const BrandingSettings& settings) {
  struct Patch {
    std::unique_ptr<RE2> re;
    std::string rewrite;
  };
  // Escaped once for the strings file; then RE2, which reads backslashes in a rewrite as group
  // references, gets each doubled, so the text goes in literally.
  const std::string copyright =
      ReplaceAll(stringsFileEscape(macOSCopyrightText(settings, currentLocalYear())), "\\", "\\\\");
  std::vector<Patch> patches;
  for (const char* key : {"NSHumanReadableCopyright", "CFBundleGetInfoString"}) {
    patches.push_back({std::make_unique<RE2>(std::string(key) + R"( = ".*";)"),
                       std::string(key) + " = \"" + copyright + "\";"});
  }

  auto entries = ListDir(resourcesDir);
  if (!entries) return Wrapf("failed to read resources directory " + PathText(resourcesDir), std::move(entries).error());
  for (const DirEntry& entry : *entries) {
    if (entry.Kind != FileKind::Directory || !EndsWith(entry.Name, ".lproj")) continue;
    const fs::path file = resourcesDir / entry.Name / "InfoPlist.strings";
    auto info = Stat(file);
    if (!info && !info.error().IsNotExist()) return Wrapf("failed to read " + PathText(file), std::move(info).error());
    if (!info || !info->IsRegular()) continue;

    auto text = ReadFile(file);
    if (!text) return Wrapf("failed to read " + PathText(file), std::move(text).error());
    for (const Patch& p : patches) RE2::GlobalReplace(&*text, *p.re, p.rewrite);
    *text = ReplaceAll(*text, "Chromium", stringsFileEscape(settings.Name));
    if (auto written = WriteFileAtomic(file, *text, 0644); !written)
      return Wrapf("failed to write " + PathText(file), std::move(written).error());
  }
  return {};
}

}  // namespace vk
