// The recording stand-in of the Wine run (scripts/wine-e2e.sh) for the Windows programs the tool
// drives that cannot run under Wine: copies named vpk.exe, powershell.exe and sign-tool.exe. Each
// call appends one line to "<name>.calls" in the folder WINE_E2E_RECORD names: a JSON object with
// the working directory and the arguments. Then, by the copy's name:
// - sign-tool: the last argument is the file to sign; it must exist, and is added to "signed.txt".
// - powershell: reads the path from the status script's -LiteralPath '...' and prints "Valid"
//   when sign-tool signed it, else "NotSigned".
// - vpk: the folder of --packDir (or -p) must hold --mainExe; "pack" without --skipInstaller
//   writes "<packId>-win-Setup.exe", a package, "RELEASES" and "assets.win.json" into -o.
// A problem prints "recorder: ..." and ends with status 97.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/wide_path.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "recorder: %s\n", message.c_str());
  std::exit(97);
}

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void append(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << "\n";
  if (!out) fail("cannot write " + vk::Narrow(file.native()));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int signTool(const fs::path& record, const std::vector<std::string>& args) {
  if (args.empty()) fail("sign-tool: no file to sign");
  const std::string& file = args.back();
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(vk::Widen(file)), ec)) fail("sign-tool: no file " + file);
  append(record / "signed.txt", file);
  std::printf("signed %s\n", file.c_str());
  return 0;
}

int powershell(const fs::path& record, const std::vector<std::string>& args) {
  const std::string script = args.empty() ? "" : args.back();
  const std::string open = "-LiteralPath '";
  const size_t start = script.find(open);
  const size_t end = script.rfind("')");
  if (start == std::string::npos || end == std::string::npos || end < start + open.size())
    fail("powershell: no -LiteralPath '...' in " + script);
  std::string path;
  for (size_t i = start + open.size(); i < end; ++i) {
    path += script[i];
    if (script[i] == '\'' && i + 1 < end && script[i + 1] == '\'') ++i;
  }
  const auto signedFiles = readLines(record / "signed.txt");
  const bool isSigned = std::any_of(signedFiles.begin(), signedFiles.end(),
                                    [&](const std::string& s) { return lower(s) == lower(path); });
  std::printf("%s\r\n", isSigned ? "Valid" : "NotSigned");
  return 0;
}

std::string option(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    for (const char* n : names)
      if (args[i] == n) return args[i + 1];
  return {};
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("vpk: cannot write " + vk::Narrow(path.native()));
}

int vpk(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "pack") fail("vpk: only \"pack\" is known");
  const std::string packDir = option(args, {"--packDir", "-p"});
  const std::string mainExe = option(args, {"--mainExe"});
  std::error_code ec;
  if (packDir.empty() || mainExe.empty()) fail("vpk: --packDir and --mainExe are needed");
  if (!fs::is_regular_file(fs::path(vk::Widen(packDir)) / vk::Widen(mainExe), ec))
    fail("vpk: " + mainExe + " is not in " + packDir);
  if (std::find(args.begin(), args.end(), "--skipInstaller") != args.end()) {
    std::printf("vpk: prepared %s\n", mainExe.c_str());
    return 0;
  }
  const std::string out = option(args, {"-o", "--outputDir"});
  const std::string id = option(args, {"--packId", "-u"});
  const std::string version = option(args, {"-v", "--packVersion"});
  if (out.empty() || id.empty()) fail("vpk: -o and --packId are needed");
  const fs::path dir(vk::Widen(out));
  writeFile(dir / vk::Widen(id + "-win-Setup.exe"), "stand-in setup of " + id + " " + version + "\n");
  writeFile(dir / vk::Widen(id + "-" + version + "-full.nupkg"), "stand-in package\n");
  writeFile(dir / L"RELEASES", "stand-in releases\n");
  writeFile(dir / L"assets.win.json", "[]\n");
  std::printf("vpk: packed %s %s\n", id.c_str(), version.c_str());
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(vk::Narrow(argv[i]));

  wchar_t self[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
  const std::string name = lower(vk::Narrow(fs::path(std::wstring(self, n)).stem().native()));

  wchar_t recordDir[32768];
  const DWORD r = ::GetEnvironmentVariableW(L"WINE_E2E_RECORD", recordDir, 32768);
  if (r == 0 || r >= 32768) fail(name + ": WINE_E2E_RECORD names no folder");
  const fs::path record(std::wstring(recordDir, r));

  std::string line = "{\"cwd\": " + jsonText(vk::Narrow(fs::current_path().native())) + ", \"args\": [";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + jsonText(args[i]);
  append(record / vk::Widen(name + ".calls"), line + "]}");

  if (name == "sign-tool") return signTool(record, args);
  if (name == "powershell") return powershell(record, args);
  if (name == "vpk") return vpk(args);
  fail("unknown name " + name);
}
