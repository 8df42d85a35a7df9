/*
 * Gathers a report on the tool, its SDK package, the runtime, the helper programs and the project,
 * and returns it as JSON or as aligned text. gather() builds one ordered JSON document from the
 * section functions, and render() reads only that document, so both forms rest on the same facts.
 * What goes wrong in a section is stored there, mostly under "problem", instead of ending the
 * report. A key renamed in a section function must be renamed in render() too.
 */
#include "core/pipeline/info.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/installer/velopack.h"
#include "core/pipeline/runtime.h"
#include "os/fs.h"
#include "os/runner.h"
#include "project/app_paths.h"
#include "project/config.h"
#include "project/layout.h"
#include "project/platform.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace {

using Json = nlohmann::ordered_json;

// An empty string stands for "not found" here, and program() relies on that.
std::string findOnPath(const Platform& host, const std::string& name, const EnvLookup& env) {
  const std::optional<fs::path> found = FindOnPath(host, name, env);
  return found ? PathText(*found) : "";
}

// The first line a program prints for --version, or empty when it does not run.
std::string versionOf(const std::string& program, const fs::path& workingDir) {
  ExecOutcome outcome = Exec(program, {"--version"}, {.WorkingDir = PathText(workingDir)});
  if (!outcome.Exit) return "";
  // Trimmed first so that leading blank lines do not count as the first line: "\nv1.2\nmore" gives
  // "v1.2". Output without a line break is taken whole, as substr then runs to the end.
  std::string_view out = Trim(outcome.Output);
  return std::string(Trim(out.substr(0, out.find('\n'))));
}

// The "version" text of a package.json's content; none when it holds no such text.
std::optional<std::string> packageVersion(const std::string& packageJson) {
  // The false turns exceptions off: malformed text gives a discarded value, which is no object and
  // so ends in nullopt like a missing version.
  const Json doc = Json::parse(packageJson, nullptr, false);
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) return std::nullopt;
  return doc["version"].get<std::string>();
}

// A program of the SDK package or one looked up on PATH, with whether it is there.
Json program(std::string_view name, const std::string& path, std::string_view note = {}) {
  // The empty path is tested first, so a program that PATH does not have is never looked up on
  // disk.
  Json p = {{"name", name}, {"found", !path.empty() && PathExists(path)}, {"path", path}};
  if (!note.empty()) p["note"] = note;
  return p;
}

Json programs(const RunContext& ctx) {
  Json list = Json::array();
  // Without a platform the programs are looked up with Linux's names.
  const Platform host = ctx.Host.value_or(Platform::Of(Os::Linux));
  const std::string node = findOnPath(host, "node", ctx.Env);
  Json nodeEntry = program("node", node);
  // Run only when found, since there is no program to start otherwise.
  if (!node.empty()) nodeEntry["version"] = versionOf(node, ctx.ProjectDir);
  list.push_back(nodeEntry);

  fs::path vite = ctx.ProjectDir / "node_modules" / ".bin" / "vite";
  Json viteEntry = program("vite", PathText(vite), "run npm install");
  // The version of the package the launcher belongs to, without running it.
  if (auto text = ReadFile(ctx.ProjectDir / "node_modules" / "vite" / "package.json")) {
    if (std::optional<std::string> version = packageVersion(*text)) viteEntry["version"] = *version;
  }
  list.push_back(viteEntry);

  list.push_back(program("7-Zip", PathText(ctx.SdkBinDir / host.SevenZip)));
  if (!ctx.Host) return list;
  const fs::path vpk = VelopackDir(ctx.SdkBinDir) / host.Vpk;
  switch (host.Kind) {
    case Os::Windows:
      list.push_back(program("rcedit", PathText(ctx.SdkBinDir / "rcedit.exe")));
      // The note goes into the JSON in any case, while the text report shows it only when the
      // program is not found.
      list.push_back(program("vpk", PathText(vpk), "downloaded on first use"));
      break;
    case Os::Mac:
      list.push_back(program("vpk", PathText(vpk), "downloaded on first use"));
      list.push_back(program("codesign", findOnPath(host, "codesign", ctx.Env)));
      list.push_back(program("create-dmg", PathText(ctx.SdkBinDir / "dmg" / "create-dmg")));
      break;
    case Os::Linux:
      list.push_back(program("rpmbuild", findOnPath(host, "rpmbuild", ctx.Env), "needed for .rpm packages"));
      break;
  }
  return list;
}

// Describes the runtime folder without changing it: the download its messages speak of is left to
// the next build. The platform is needed first because the name of the size list depends on it.
Json runtime(const RunContext& ctx) {
  const fs::path dir = ctx.SdkDir / "runtime";
  Json r = {{"path", PathText(dir)}, {"present", IsDirectory(dir)}};
  auto platform = ctx.RequirePlatform();
  if (!platform) {
    r["problem"] = platform.error().Message();
    return r;
  }
  const fs::path sizeList = ctx.SdkBinDir / getInfoFileName(*platform, ctx.TargetArch);
  r["sizeList"] = PathText(sizeList);
  // Without the folder there is nothing to compare, so the check is skipped and the reason given
  // directly.
  if (!r["present"].get<bool>()) {
    r["verified"] = false;
    r["problem"] = "not downloaded yet: the next build downloads it";
    return r;
  }
  auto ok = verifyBinaries(sizeList, dir);
  // Three outcomes share this flag: all files match, a file differs (*ok is false), or the check
  // itself failed (ok holds an error). The lines below tell the last two apart.
  r["verified"] = ok && *ok;
  if (!ok) r["problem"] = ok.error().Message();
  else if (!*ok) r["problem"] = "a listed file is missing or has another size: the next build downloads it again";
  return r;
}

Json project(const RunContext& ctx) {
  Json p = {{"path", PathText(ctx.ProjectDir)}};
  if (!IsProjectDir(ctx.ProjectDir)) {
    p["problem"] = std::string("no ") + kConfigFileName + " here or in a folder above";
    return p;
  }
  std::vector<std::string> warnings;
  // Warnings are collected instead of printed, so they cannot mix with the report, and they are
  // kept even when reading the configuration fails.
  auto app = ReadProjectConfig(ctx.ProjectDir, [&](const std::string& w) { warnings.push_back(w); });
  if (!app) {
    p["problem"] = app.error().Message();
  } else {
    const App& a = **app;
    const std::vector<std::string> locales = GetLocales(a);
    // Starts as an array so that an unknown host gives [] and not null.
    Json targets = Json::array();
    if (ctx.Host) targets.push_back(GetPlatformAndArch(*ctx.Host, ctx.TargetArch));
    p["configuration"] = {{"name", GetAppName(a)},
                          {"version", GetAppVersion(a)},
                          {"archive", IsEncryptionEnabled(a) ? "app.bin (encrypted)" : "app.zip"},
                          {"locales", locales.empty() ? Json::array({"all"}) : Json(locales)},
                          {"targets", targets}};
  }
  p["warnings"] = warnings;
  return p;
}

// The SDK package's version, or why there is none; read without printing anything.
std::string sdkVersion(const fs::path& sdkDir) {
  auto text = ReadFile(sdkDir / "package.json");
  // The reason takes the version's place, so the report's first line still has something to show,
  // such as "unknown (...)".
  if (!text) return "unknown (" + text.error().Message() + ")";
  std::optional<std::string> version = packageVersion(*text);
  if (!version) return "unknown (no version in " + PathText(sdkDir / "package.json") + ")";
  return std::move(*version);
}

Json gather(const RunContext& ctx) {
  Json tool = {{"version", sdkVersion(ctx.SdkDir)},
               {"host", ctx.Host ? GetPlatformAndArch(*ctx.Host, ctx.TargetArch) : ""},
               {"path", PathText(ctx.Executable)}};
  // The host is tested first because the package's path in node_modules is worked out from the
  // platform. Any SDK folder other than that one is reported as "beside the tool".
  const bool foundInProject = ctx.Host && IsDirectory(ctx.SdkDir) &&
                              vorkantelSDKPackagePath(ctx.ProjectDir, *ctx.Host) == ctx.SdkDir;
  Json sdk = {{"path", PathText(ctx.SdkDir)},
              {"found", foundInProject ? "in the project's node_modules" : "beside the tool"}};
  return {{"tool", tool}, {"sdk", sdk}, {"runtime", runtime(ctx)}, {"programs", programs(ctx)}, {"project", project(ctx)}};
}

// A value as the text report shows it; nothing in it can steer the terminal.
std::string text(const Json& v) {
  // Strings can come from the project's files or from a program's output, so control characters
  // are escaped before they reach the terminal. Arrays pass through here again item by item and
  // get the same treatment.
  if (v.is_string()) return EscapeControls(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_array()) {
    std::vector<std::string> items;
    for (const Json& e : v) items.push_back(text(e));
    return Join(items, " ");
  }
  return v.dump();
}

// "  key:   value" lines, the values aligned.
void lines(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& [key, value] : rows) width = std::max(width, key.size());
  // The colon is part of the padded column, hence width + 1: with "SDK package" (11) as the
  // longest key, "tool:" is filled up to 12 characters before the two spaces and the value.
  for (const auto& [key, value] : rows) out += fmt::format("  {:<{}}  {}\n", key + ":", width + 1, value);
}

std::string render(const Json& r) {
  std::string out;
  const Json& tool = r["tool"];
  out += fmt::format("vorkantel {} ({})\n", text(tool["version"]), text(tool["host"]));
  const Json& rt = r["runtime"];
  std::string runtimeState = rt["present"].get<bool>() ? (rt["verified"].get<bool>() ? "present, verified" : "present, not verified")
                                                      : "missing";
  if (rt.contains("problem")) runtimeState += " (" + text(rt["problem"]) + ")";
  std::vector<std::pair<std::string, std::string>> rows = {
      {"tool", text(tool["path"])},
      {"SDK package", text(r["sdk"]["path"]) + " (" + text(r["sdk"]["found"]) + ")"},
      {"runtime", text(rt["path"]) + ": " + runtimeState},
  };
  if (rt.contains("sizeList")) rows.emplace_back("size list", text(rt["sizeList"]));
  for (const Json& p : r["programs"]) {
    std::string value = p["found"].get<bool>() ? text(p["path"]) : "not found";
    // The version may be there but empty, when node was found and did not run; the test avoids a
    // trailing space.
    if (p["found"].get<bool>() && p.contains("version") && !text(p["version"]).empty()) value += " " + text(p["version"]);
    if (!p["found"].get<bool>() && p.contains("note")) value += " (" + text(p["note"]) + ")";
    rows.emplace_back(text(p["name"]), value);
  }
  lines(out, rows);

  const Json& project = r["project"];
  out += "project " + text(project["path"]) + "\n";
  // The vector is used again for the second block; without clearing it the rows already printed
  // would appear under the project too.
  rows.clear();
  if (project.contains("problem")) rows.emplace_back("problem", text(project["problem"]));
  if (project.contains("configuration")) {
    for (const auto& [key, value] : project["configuration"].items()) rows.emplace_back(key, text(value));
  }
  // A folder that is no project has no "warnings" key at all, so "none" is printed only when a
  // configuration was really read or tried.
  if (project.contains("warnings")) {
    if (project["warnings"].empty()) rows.emplace_back("warnings", "none");
    for (const Json& w : project["warnings"]) rows.emplace_back("warning", text(w));
  }
  lines(out, rows);
  return out;
}

}  // namespace

// Returns text ending in a line break in both forms and prints nothing itself, which leaves the
// output to the caller.
std::string InfoReport(const RunContext& ctx, bool json) {
  const Json report = gather(ctx);
  return json ? report.dump(2) + "\n" : render(report);
}

}  // namespace vk
