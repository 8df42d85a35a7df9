// Everything branding reads, gathered once per build: the branding of each platform reads only
// this record, and the branding cache fingerprints it, so a new input cannot reach one without
// the other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// The configuration values that branding writes into the runtime. Each comes from the
// configuration file, so that file's bytes stand for them in the fingerprint.
struct BrandingSettings {
  std::string Name;
  vk::Version Version;  // the parts as they stand: an empty one stays empty
  std::string Author;
  std::string Copyright;
  std::string Description;
  std::string BundleID;              // macOS; empty without a macOS record
  std::vector<std::string> Schemes;  // as configured; macOSCustomURLSchemes trims and drops
  std::vector<std::string> Locales;  // GetLocales: the allowlist, empty keeps all
};

struct BrandingInputs {
  fs::path ConfigFile;  // vorkantel.conf.json
  BrandingSettings Settings;
  fs::path Runtime;  // <SDK package>/runtime
  fs::path Assets;   // <SDK package>/assets: the macOS property-list templates
  // The host platform's configured icon (Windows, macOS) resolved against the project; none when
  // it is not configured or blank, and on Linux, whose branding writes no icon.
  std::optional<fs::path> Icon;
  // A program, not an input: like the tool itself, another rcedit does not brand again.
  fs::path Rcedit;  // <SDK package>/bin/rcedit.exe (Windows)
};

// The record for the platform: the SDK package's folders, the configured values and the icon.
// Reads nothing from disk but the SDK package's place.
BrandingInputs gatherBrandingInputs(const Platform& platform, const fs::path& projectDir, const App& app);

// Calls the visitor once per field, telling how the fingerprint takes it:
//   File(name, path)                  the file's bytes; a read failure fails
//   Tree(name, path)                  every regular file under the folder; a failure fails
//   OptionalTree(name, path)          the same, or a marker when the folder does not exist
//   OptionalFile(name, path or none)  the file's bytes, or a marker when it does not exist
//   Setting(name, value)              taken through the configuration file's bytes
//   Program(name, path)               not taken
// The fingerprint and its test both go over this list; the structured bindings stop a field
// added to either record from compiling until it is listed here.
template <class Visitor>
void visitBrandingInputs(const BrandingInputs& in, Visitor&& v) {
  const auto& [configFile, settings, runtime, assets, icon, rcedit] = in;
  const auto& [name, version, author, copyright, description, bundleID, schemes, locales] = settings;
  v.File("configuration file", configFile);
  v.Setting("name", name);
  v.Setting("version", version);
  v.Setting("author", author);
  v.Setting("copyright", copyright);
  v.Setting("description", description);
  v.Setting("bundle ID", bundleID);
  v.Setting("schemes", schemes);
  v.Setting("locales", locales);
  v.Tree("runtime", runtime);
  v.OptionalTree("assets", assets);
  v.OptionalFile("icon", icon);
  v.Program("rcedit", rcedit);
}

}  // namespace vk
